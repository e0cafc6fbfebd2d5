#pragma once
// The command table and `dispatch_command`: exact name match, argument
// extraction by camelCase key in declared order, and the answer of each call.
//
// Every path argument is declared with the kinds of path it may name, so the
// page's value is checked here, before any body runs, whichever transport
// carried it (modules/vault/grants.hpp):
//
//   t.async("copy_audio_to", copy_audio_to,
//           PathArg{"sourcePath", PathKind::TempRecording | PathKind::VaultFile},
//           PathArg{"destPath", PathKind::SaveTarget});
//   t.async("read_todo_file", read_todo_file, app_handle, Arg<std::string>{"patientName"}, vault_path);
//
// A plain text argument whose key names a path ("path", "...Path") is refused
// when the command is registered; `Stored<...>` marks one that is only kept.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "app.hpp"
#include "bridge/args.hpp"
#include "error.hpp"
#include "modules/vault/grants.hpp"

namespace orvane::bridge {

// A body's result already written as compact JSON text: large results go out
// as written, with no document built for them.
struct JsonText {
  std::string text;
};

// The answer of one call: fulfils (ok) or rejects the page's promise. Ordered,
// so a record's fields travel in the order its type declares.
struct Reply {
  bool ok;
  nlohmann::ordered_json value;
  // When set, the value as the body wrote it (then `value` is null).
  std::optional<std::string> text;
};
using Resolver = std::function<void(Reply)>;

// The value as every transport sends it: compact JSON text (a body's own
// text is moved out, not copied).
std::string reply_text(Reply&& r);
// The value as a document, for those who read into it.
nlohmann::ordered_json reply_value(const Reply& r);

struct CommandMessage {
  std::string name;
  json args;
  Resolver resolver;
  AppHandle app;
};

// Parameter sorts of a command, in declared order.
template <class T>
struct Arg {  // required JSON argument
  std::string_view key;
  using value_type = T;
};
template <class T>
struct Opt {  // optional: absent or null is none
  std::string_view key;
  using value_type = std::optional<T>;
};
struct AppParam {  // the application handle, never from the JSON object
  using value_type = AppHandle;
};
inline constexpr AppParam app_handle{};

using modules::vault::CheckedPath;
using modules::vault::PathKind;
using modules::vault::PathKinds;
// A path and the kinds of path it may name. The body gets it resolved, as a
// CheckedPath: the file held open since the check, never the text to open.
struct PathArg {
  std::string_view key;
  PathKinds kinds;
  using value_type = CheckedPath;
};
struct OptPathArg {  // absent or null is none
  std::string_view key;
  PathKinds kinds;
  using value_type = std::optional<CheckedPath>;
};
// `vaultPath`, the vault root: for the page, a vault it may use.
struct VaultPathArg {
  using value_type = std::optional<std::string>;
};
struct RequiredVaultPathArg {
  using value_type = std::string;
};
inline constexpr VaultPathArg vault_path{};
inline constexpr RequiredVaultPathArg required_vault_path{};
inline constexpr std::string_view kVaultPathKey = "vaultPath";
// A text whose key names a path, kept as data and never opened.
template <class S>
struct Stored : S {};

namespace detail {

template <class T>
nlohmann::ordered_json to_wire(T&& v) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, nlohmann::ordered_json>) return std::forward<T>(v);
  else if constexpr (std::is_constructible_v<nlohmann::ordered_json, D>) return nlohmann::ordered_json(std::forward<T>(v));
  // A record with only a to_json for the sorted type: its keys come out sorted.
  else return nlohmann::ordered_json(nlohmann::json(std::forward<T>(v)));
}

// Bodies return Result<T>, Status or (when they cannot fail) a plain value.
template <class R>
Reply to_reply(R&& r) {
  using D = std::decay_t<R>;
  if constexpr (requires {
                  typename D::error_type;
                  requires std::is_same_v<typename D::error_type, OrvaneError>;
                }) {
    if (!r) return {false, r.error().wire()};
    if constexpr (std::is_void_v<typename D::value_type>) return {true, nullptr};
    else if constexpr (std::is_same_v<typename D::value_type, JsonText>) return {true, nullptr, std::move(r->text)};
    else return {true, to_wire(std::move(*r))};
  } else if constexpr (std::is_same_v<D, JsonText>) {
    return {true, nullptr, std::forward<R>(r).text};
  } else {
    return {true, to_wire(std::forward<R>(r))};
  }
}

inline std::string invalid_args(std::string_view key, std::string_view cmd, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " + std::string(reason);
}

// Why a call is refused before its body runs: the bridge's "invalid args"
// text, or the error of a refused path.
using Refusal = nlohmann::ordered_json;

// A key given twice inside the argument, noted when its text was parsed.
inline bool repeated(const CommandMessage& m, std::string_view key, Refusal& err) {
  auto twice = repeated_key(m.args, key);
  if (twice) err = invalid_args(key, m.name, "duplicate field `" + *twice + "`");
  return twice.has_value();
}

template <class T>
bool extract(const CommandMessage& m, const Arg<T>& p, std::optional<T>& out, Refusal& err) {
  auto it = m.args.is_object() ? m.args.find(p.key) : m.args.end();
  if (!m.args.is_object() || it == m.args.end()) {
    err = invalid_args(p.key, m.name, "command " + m.name + " missing required key " + std::string(p.key));
    return false;
  }
  if (repeated(m, p.key, err)) return false;
  auto r = ArgReader<T>::read(*it);
  if (!r) {
    err = invalid_args(p.key, m.name, r.error());
    return false;
  }
  out = std::move(*r);
  return true;
}

template <class T>
bool extract(const CommandMessage& m, const Opt<T>& p, std::optional<std::optional<T>>& out, Refusal& err) {
  out.emplace();
  if (!m.args.is_object()) return true;
  auto it = m.args.find(p.key);
  if (it == m.args.end() || it->is_null()) return true;
  if (repeated(m, p.key, err)) return false;
  auto r = ArgReader<T>::read(*it);
  if (!r) {
    err = invalid_args(p.key, m.name, r.error());
    return false;
  }
  *out = std::move(*r);
  return true;
}

inline bool extract(const CommandMessage& m, const AppParam&, std::optional<AppHandle>& out, Refusal&) {
  out = m.app;
  return true;
}

inline bool refused(const Status& s, Refusal& err) {
  if (s) return false;
  err = s.error().wire();
  return true;
}

inline bool checked(const CommandMessage& m, std::string_view key, PathKinds kinds, const std::string& text,
                    std::optional<CheckedPath>& out, Refusal& err) {
  auto c = CheckedPath::check(m.app, kinds, key, text);
  if (!c) {
    err = c.error().wire();
    return false;
  }
  out.emplace(std::move(*c));
  return true;
}

inline bool extract(const CommandMessage& m, const PathArg& p, std::optional<CheckedPath>& out, Refusal& err) {
  std::optional<std::string> text;
  if (!extract(m, Arg<std::string>{p.key}, text, err)) return false;
  return checked(m, p.key, p.kinds, *text, out, err);
}

inline bool extract(const CommandMessage& m, const OptPathArg& p, std::optional<std::optional<CheckedPath>>& out,
                    Refusal& err) {
  std::optional<std::optional<std::string>> text;
  if (!extract(m, Opt<std::string>{p.key}, text, err)) return false;
  out.emplace();
  if (!*text) return true;
  std::optional<CheckedPath> one;
  if (!checked(m, p.key, p.kinds, **text, one, err)) return false;
  *out = std::move(one);
  return true;
}

inline bool extract(const CommandMessage& m, const VaultPathArg&, std::optional<std::optional<std::string>>& out,
                    Refusal& err) {
  if (!extract(m, Opt<std::string>{kVaultPathKey}, out, err)) return false;
  return !refused(modules::vault::check_page_vault(m.app, *out), err);
}

inline bool extract(const CommandMessage& m, const RequiredVaultPathArg&, std::optional<std::string>& out,
                    Refusal& err) {
  if (!extract(m, Arg<std::string>{kVaultPathKey}, out, err)) return false;
  return !refused(modules::vault::check_page_vault(m.app, *out), err);
}

// A path taken as plain text would reach its body unchecked.
inline bool names_a_path(std::string_view key) { return key == "path" || key.ends_with("Path"); }

template <class P>
void declare(const std::string&, const P&) {}
template <class T>
void declare(const std::string& name, const Arg<T>& p) {
  if (std::is_same_v<T, std::string> && names_a_path(p.key))
    throw std::logic_error("path argument `" + std::string(p.key) + "` of `" + name + "` declared without its kinds");
}
template <class T>
void declare(const std::string& name, const Opt<T>& p) {
  if (std::is_same_v<T, std::string> && names_a_path(p.key))
    throw std::logic_error("path argument `" + std::string(p.key) + "` of `" + name + "` declared without its kinds");
}

template <class F, class... P, std::size_t... I>
Reply run(const CommandMessage& m, const F& body, const std::tuple<P...>& params, std::index_sequence<I...>) {
  std::tuple<std::optional<typename P::value_type>...> values;
  Refusal err;
  // Left to right, stopping at the first failing parameter.
  bool ok = (extract(m, std::get<I>(params), std::get<I>(values), err) && ...);
  if (!ok) return {false, std::move(err)};
  return to_reply(body(std::move(*std::get<I>(values))...));
}

}  // namespace detail

enum class CommandKind { Async, Sync };

class CommandTable {
 public:
  using Handler = std::function<Reply(const CommandMessage&)>;
  struct Entry {
    CommandKind kind;
    Handler handler;
  };

  // Runs on the worker pool, answered from there.
  template <class F, class... P>
  void async(std::string name, F body, P... params) {
    (detail::declare(name, params), ...);
    add(std::move(name), CommandKind::Async, make(std::move(body), std::move(params)...));
  }
  // Answered on the calling thread before dispatch returns.
  template <class F, class... P>
  void sync(std::string name, F body, P... params) {
    (detail::declare(name, params), ...);
    add(std::move(name), CommandKind::Sync, make(std::move(body), std::move(params)...));
  }

  const Entry* find(const std::string& name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
  }
  std::size_t size() const { return entries_.size(); }
  std::vector<std::string> names() const;

 private:
  template <class F, class... P>
  static Handler make(F body, P... params) {
    return [body = std::move(body), params = std::make_tuple(std::move(params)...)](const CommandMessage& m) {
      return detail::run(m, body, params, std::index_sequence_for<P...>{});
    };
  }
  void add(std::string name, CommandKind kind, Handler h);

  std::unordered_map<std::string, Entry> entries_;
};

// True when `msg.name` is a command: the message is consumed and the call is
// answered (now or from a worker). False leaves it untouched and unanswered for
// the caller to refuse.
bool dispatch_command(const CommandTable& table, CommandMessage&& msg);

std::string not_found_text(std::string_view name);

}  // namespace orvane::bridge
