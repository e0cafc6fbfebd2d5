/*
 * Builds the back end's error values and gives them two forms: display() as one line of text and
 * wire() as JSON. Names and prefixes are generated from the macro lists in the header, while the
 * three variants with more than one field are handled by hand in both switches. Conversions from
 * errno, std::error_code and failed HTTP replies end in the same type.
 */
#include "error.hpp"

#include "bounded_json.hpp"

#include <cstring>
#include <string>

namespace orvane {

namespace {
// Generated from the list that also makes the enum, so the enum value is the index of its name.
constexpr std::string_view kNames[kErrorKindCount] = {
#define ORVANE_NAME(Name) #Name,
    ORVANE_ERROR_KINDS(ORVANE_NAME)
#undef ORVANE_NAME
};

std::string_view prefix_of(ErrorKind k) {
  switch (k) {
#define ORVANE_PREFIX(Name, fn, prefix) \
  case ErrorKind::Name:                 \
    return prefix;
    ORVANE_TEXT_VARIANTS(ORVANE_PREFIX)
#undef ORVANE_PREFIX
    default:
      // Reached by the three record variants, which are not in the text list and which display()
      // words itself.
      return {};
  }
}
}  // namespace

std::string_view error_kind_name(ErrorKind k) { return kNames[static_cast<int>(k)]; }
std::string_view OrvaneError::type_name() const { return error_kind_name(kind_); }

// aux_ has two uses: the provider here, the path in the two frontmatter variants below.
OrvaneError OrvaneError::api(std::string provider, std::uint16_t status, std::string message) {
  return OrvaneError(ErrorKind::ApiError, std::move(message), std::move(provider), status);
}
OrvaneError OrvaneError::frontmatter_invalid_yaml(std::string path, std::string message) {
  return OrvaneError(ErrorKind::FrontmatterInvalidYaml, std::move(message), std::move(path));
}
OrvaneError OrvaneError::frontmatter_schema_mismatch(std::string path, std::string field) {
  return OrvaneError(ErrorKind::FrontmatterSchemaMismatch, std::move(field), std::move(path));
}

// On Linux, ENOENT gives FileNotFound with the text "No such file or directory (os error 2)";
// other numbers give FileReadError.
OrvaneError OrvaneError::from_errno(int err) {
  std::string text = std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
  return err == ENOENT ? file_not_found(std::move(text)) : file_read(std::move(text));
}

OrvaneError OrvaneError::from_io(std::error_code ec) {
  // Only these categories hold errno numbers; a code of another category would get an unrelated
  // text from strerror, so its own message is used.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return from_errno(ec.value());
  return file_read(ec.message());
}

std::string OrvaneError::display() const {
  switch (kind_) {
    case ErrorKind::ApiError:
      return aux_ + " API error (" + std::to_string(status_) + "): " + text_;
    case ErrorKind::FrontmatterInvalidYaml:
      return "Invalid YAML frontmatter in " + aux_ + ": " + text_;
    case ErrorKind::FrontmatterSchemaMismatch:
      return "Frontmatter schema mismatch in " + aux_ + ": " + text_;
    default:
      return std::string(prefix_of(kind_)) + text_;
  }
}

nlohmann::json OrvaneError::wire() const {
  // nlohmann::json keeps object keys sorted, which is the order the wire form wants.
  nlohmann::json payload;
  switch (kind_) {
    case ErrorKind::ApiError:
      payload = {{"provider", aux_}, {"status", status_}, {"message", text_}};
      break;
    case ErrorKind::FrontmatterInvalidYaml:
      payload = {{"path", aux_}, {"message", text_}};
      break;
    case ErrorKind::FrontmatterSchemaMismatch:
      payload = {{"path", aux_}, {"field", text_}};
      break;
    // One-text variants send a bare string as "message", without the prefix that display() adds;
    // the record variants send an object.
    default:
      payload = text_;
  }
  return {{"type", std::string(type_name())}, {"message", std::move(payload)}};
}

namespace error {
OrvaneError api_error(std::string provider, std::uint16_t status, std::string_view body) {
  std::string message(body);
  // A body that does not parse becomes a null value, fails the object test and so stays the
  // message as it is. {"error":{"message":"quota"}} yields "quota", but {"error":"quota"} is kept
  // whole.
  const auto parsed = bounded_json::parse(body).value_or(nlohmann::json());
  if (parsed.is_object()) {
    auto e = parsed.find("error");
    if (e != parsed.end() && e->is_object()) {
      auto m = e->find("message");
      if (m != e->end() && m->is_string()) message = m->get<std::string>();
    }
  }
  return OrvaneError::api(std::move(provider), status, std::move(message));
}
}  // namespace error

std::string json_text(const nlohmann::json& j, int indent) {
  // The false argument leaves non-ASCII characters unescaped, and the replace handler puts U+FFFD
  // for invalid UTF-8, where the default handler would throw.
  return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}
std::string json_text(const nlohmann::ordered_json& j, int indent) {
  return j.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace orvane
