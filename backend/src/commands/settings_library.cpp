/*
 * Stores a vault's settings and library under `_meta` and serves both to the bridge as JSON text.
 * Settings pass through a credential blanker before they are written, while loading gives the
 * stored text back as it is. A library save splits one JSON document into a Markdown file per
 * snippet and template plus library.json for the remaining members, and a load joins them again.
 * Shape and file-name clashes are checked before the first item is written, and library.json comes
 * last, so a failing item leaves the former one in place. A load can itself write: a library.json
 * without item folders is split on the spot.
 */
#include "commands/settings_library.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "bounded_json.hpp"
#include "cloud.hpp"
#include "commands/provider_keys.hpp"
#include "modules/cloud/redact.hpp"
#include "modules/frontmatter/codec.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/frontmatter/node.hpp"
#include "modules/slug.hpp"
#include "modules/text/ascii.hpp"
#include "modules/text/json_text.hpp"
#include "modules/text/utf8.hpp"
#include "modules/vault/vault.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::commands::config_storage {

// The front matter of a snippet or template file: the same fields for both.
struct ItemFrontmatter {
  std::string id;
  std::string name;
  std::vector<std::string> categories;
  bool starred = false;
  // Front matter keys outside the four above. They are kept so that rewriting a file can carry
  // them over, and the session document keys of a snippet arrive here too when a file is read.
  std::map<std::string, modules::frontmatter::Node> extra;
};
using SnippetFrontmatter = ItemFrontmatter;
using TemplateFrontmatter = ItemFrontmatter;

}  // namespace orvane::commands::config_storage

namespace orvane::modules::frontmatter {
// Tells the front matter reader how to fill an ItemFrontmatter. The strings are the key names
// inside the files, so item_frontmatter has to go on writing the same ones or files already on
// disk no longer match.
template <>
struct RecordTraits<commands::config_storage::ItemFrontmatter> {
  using R = commands::config_storage::ItemFrontmatter;
  static constexpr std::string_view name = "ItemFrontmatter";
  static constexpr bool positional = false;
  static constexpr auto fields =
      std::make_tuple(field("id", &R::id), field("name", &R::name), field("categories", &R::categories),
                      field("starred", &R::starred, FieldMode::Default));
  static constexpr auto extra = &R::extra;
};
}  // namespace orvane::modules::frontmatter

namespace orvane::commands::config_storage {

namespace {

namespace fm = modules::frontmatter;
namespace vault = modules::vault;
namespace vault_fs = modules::vault::vault_fs;
namespace text = modules::text;
using bridge::Arg;
using bridge::Opt;
using nlohmann::json;
using fm::Node;

constexpr std::string_view kSessionDocument = "sessionDocument";
// Carried for snippets only and only as text; the key above is kept apart because it must be a
// boolean.
constexpr std::array<std::string_view, 2> kSessionDocumentTexts = {"sessionDocumentType", "sessionDocumentLabel"};

// Whether anything is at the path, without following a final link.
bool metadata_readable(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

Status write_pretty(const fs::path& path, const json& value) { return fm::write_file_atomic(path, pretty(value)); }

Result<json> read_json_file(const fs::path& path) {
  auto body = ORVANE_TRY(vault_fs::read_text(path));
  return parse_json_text(body);
}

std::string_view kind_word(ItemKind kind) { return kind == ItemKind::Snippet ? "snippet" : "template"; }

// The slug names the file while the id itself lives in the front matter, so two different ids can
// give one name. check_distinct_slugs looks for that case.
std::string item_file_name(std::string_view id) { return modules::slug::slugify(id) + ".md"; }

// Fixed order: id, name, categories, the other keys sorted by name, then starred. `others` brings
// the extra keys of the file being replaced. The id must be a string, since `get` throws
// otherwise; write_items_dir checks that before calling. A name that is no string becomes empty
// text, and categories that are no strings are dropped.
Node item_frontmatter(ItemKind kind, const json& item, std::map<std::string, Node> others) {
  std::vector<Node::Entry> entries;
  entries.emplace_back("id", Node::text(item.at("id").get<std::string>()));
  auto name = item.find("name");
  entries.emplace_back("name", Node::text(name != item.end() && name->is_string() ? name->get<std::string>() : ""));
  std::vector<Node> categories;
  if (auto c = item.find("categories"); c != item.end() && c->is_array())
    for (const auto& v : *c)
      if (v.is_string()) categories.push_back(Node::text(v.get<std::string>()));
  entries.emplace_back("categories", Node::sequence(std::move(categories)));
  // The item's session values replace those from the file. A key the item lacks, or holds with
  // another type, leaves the file's value standing.
  if (kind == ItemKind::Snippet) {
    if (auto v = item.find(kSessionDocument); v != item.end() && v->is_boolean())
      others.insert_or_assign(std::string(kSessionDocument), Node::boolean(v->get<bool>()));
    for (auto key : kSessionDocumentTexts)
      if (auto v = item.find(key); v != item.end() && v->is_string())
        others.insert_or_assign(std::string(key), Node::text(v->get<std::string>()));
  }
  for (auto& [k, v] : others) entries.emplace_back(k, std::move(v));
  auto starred = item.find("starred");
  // Only a JSON true stars the item; a missing member, null or the text "true" all write false.
  entries.emplace_back("starred", Node::boolean(starred != item.end() && starred->is_boolean() && starred->get<bool>()));
  return Node::mapping(std::move(entries));
}

// Two items of one kind whose ids give one file name would overwrite each
// other; the save is refused before anything is written.
Status check_distinct_slugs(ItemKind kind, const json& items) {
  // File name to the first id that gave it. `emplace` does not replace, so on a clash `it` still
  // points at that first id for the message. The same id given twice is refused as well.
  std::map<std::string, std::string> seen;
  for (const auto& item : items) {
    // Entries without a text id are passed over here because write_items_dir refuses them with its
    // own message.
    if (!item.is_object()) continue;
    auto id = item.find("id");
    if (id == item.end() || !id->is_string()) continue;
    auto file = item_file_name(id->get<std::string>());
    auto [it, fresh] = seen.emplace(file, id->get<std::string>());
    if (!fresh)
      return fail(OrvaneError::validation("The " + std::string(kind_word(kind)) + "s " + text::log_quoted(it->second) +
                                          " and " + text::log_quoted(id->get<std::string>()) +
                                          " would share the file " + file));
  }
  return {};
}

// A missing list passes and later counts as empty. A member of another type, null included, has to
// be refused here: take_array would turn it into an empty list, and the sweep in write_items_dir
// would then remove every parseable item file.
Status check_library_shape(const json& doc) {
  if (!doc.is_object()) return fail(OrvaneError::validation("Library data must be a JSON object"));
  for (std::string_view key : {"snippets", "templates"}) {
    auto it = doc.find(key);
    if (it != doc.end() && !it->is_array())
      return fail(OrvaneError::validation("Library member \"" + std::string(key) + "\" must be a list"));
  }
  return {};
}

// The two item folders, then library.json last.
Status write_library(const fs::path& root, json doc) {
  // Both lists leave `doc` here, so library.json receives only the remaining members. A document
  // that is no object gives two empty lists and is written whole.
  json snippets = take_array(doc, "snippets");
  json templates = take_array(doc, "templates");
  ORVANE_TRY(write_snippets_dir(snippets_dir(root), snippets));
  ORVANE_TRY(write_templates_dir(templates_dir(root), templates));
  return write_pretty(library_json_path(root), doc);
}

}  // namespace

Result<json> parse_json_text(std::string_view text) {
  auto value = bounded_json::parse(text);
  if (!value) return fail(OrvaneError::parse(value.error()));
  return std::move(*value);
}

std::string pretty(const json& value) { return text::indented_json(value); }

// The inside check must pass before ensure_directory, because that call creates folders.
Result<fs::path> get_meta_dir(const AppHandle& app, const std::optional<std::string>& vault_path) {
  auto root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  fs::path meta = root / "_meta";
  ORVANE_TRY(vault::check_inside(root, meta));
  ORVANE_TRY(vault_fs::ensure_directory(meta));
  return meta;
}

bool is_ollama(std::string_view provider) { return text::ascii_iequals(provider, "ollama"); }

namespace {

// `words` must be lower case already, as only the key is lowered. The match is by substring:
// "openaiApiKey" becomes "openaiapikey", which holds "apikey".
bool holds_any(std::string_view key, std::initializer_list<std::string_view> words) {
  std::string lower(key);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view word : words)
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

// The narrower of the two tests decides the address exception, so a `token` member inside an
// `ollama` entry still counts as a credential.
bool names_an_api_key(std::string_view key) { return holds_any(key, {"apikey", "api_key"}); }
bool names_a_credential(std::string_view key) { return holds_any(key, {"apikey", "api_key", "secret", "token"}); }

// Shorter texts would blank ordinary words that a typed key happens to equal.
constexpr std::size_t kMinKnownSecret = 16;

// The local model server's credential field holds its address. `parent`: the
// name of the member holding the object of `name`, empty at the top and in lists.
bool is_server_address(std::string_view parent, std::string_view name) {
  // Either nesting counts: {"ollama": {"apiKey": ...}} matches the first half, {"apiKeys":
  // {"ollama": ...}} the second.
  return (is_ollama(parent) && names_an_api_key(name)) || (is_ollama(name) && names_an_api_key(parent));
}

// The texts typed into members named as credentials.
void collect_typed(const json& value, bool inside, std::string_view parent, std::vector<std::string>& out) {
  // `inside` stays true for everything below a credential-named member. List elements get an empty
  // parent, so the address exception does not reach through a list.
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    // The length is in bytes. A text of 15 is not searched for elsewhere, yet Blanker::run still
    // blanks it in its own member through `inside`.
    if (inside && s.size() >= kMinKnownSecret) out.push_back(s);
  } else if (value.is_array()) {
    for (const auto& item : value) collect_typed(item, inside, {}, out);
  } else if (value.is_object()) {
    for (const auto& [name, member] : value.items())
      if (!is_server_address(parent, name)) collect_typed(member, inside || names_a_credential(name), name, out);
  }
}

// Blanks a document in place and counts the changes. `secrets` has to be complete before `run`
// starts, since a key typed late in the document may be repeated in an earlier member; this is why
// collecting is a pass of its own.
struct Blanker {
  std::vector<std::string> secrets;
  std::uint32_t blanked = 0;

  // Finds a secret within longer text too. An empty entry in `secrets` would match every text; the
  // length limit applied by both sources keeps such entries out.
  bool holds_secret(std::string_view s) const {
    if (modules::cloud::holds_key_shape(s)) return true;
    for (const auto& secret : secrets)
      if (s.find(secret) != std::string_view::npos) return true;
    return false;
  }

  // `inside`: a member above names a credential.
  void run(json& value, bool inside, std::string_view parent) {
    if (value.is_string()) {
      const auto& s = value.get_ref<const std::string&>();
      // The whole text goes, not just the matching part. Empty texts are not counted, so a
      // document blanked before gives 0 and scrub_settings_credentials leaves its file alone.
      if (!s.empty() && (inside || holds_secret(s))) {
        value = "";
        ++blanked;
      }
    } else if (value.is_array()) {
      for (auto& item : value) run(item, inside, {});
    } else if (value.is_object()) {
      // Names are gathered first and erased after the loop, because erasing a member during the
      // iteration would invalidate it. Such a member goes with all it holds and counts once; its
      // value is not visited.
      std::vector<std::string> named_by_a_secret;
      for (auto& [name, member] : value.items()) {
        if (holds_secret(name)) named_by_a_secret.push_back(name);
        else if (!is_server_address(parent, name)) run(member, inside || names_a_credential(name), name);
      }
      for (const auto& name : named_by_a_secret) value.erase(name);
      blanked += static_cast<std::uint32_t>(named_by_a_secret.size());
    }
  }
};

}  // namespace

std::vector<std::string> stored_credentials() {
  std::vector<std::string> out;
  // Three tests in turn: the read worked, a key is stored, and it is not empty. A failed read is
  // skipped without a report, so the list can be shorter than what is stored.
  for (std::string_view provider : provider_keys::kKeyringProviders)
    if (auto key = provider_keys::read_key(provider); key && *key && !(*key)->empty()) out.push_back(std::move(**key));
  if (auto key = cloud::cached_litellm_key(); key && *key && !(*key)->empty()) out.push_back(std::move(**key));
  return out;
}

std::uint32_t strip_credential_keys(json& value, const std::vector<std::string>& known) {
  Blanker b;
  for (const auto& k : known)
    if (k.size() >= kMinKnownSecret) b.secrets.push_back(k);
  // Must run before the blanking, which would wipe the typed texts. With {"apiKey":
  // "abcdefghijklmnop", "note": "use abcdefghijklmnop"} the 16-byte text is collected, then both
  // members are blanked and the result is 2.
  collect_typed(value, false, {}, b.secrets);
  b.run(value, false, {});
  return b.blanked;
}

Result<ScrubOutcome> scrub_settings_credentials(const fs::path& root) {
  fs::path path = root / "_meta" / "settings.json";
  if (!vault_fs::entry_exists(path)) return ScrubOutcome::NoFile;
  auto value = ORVANE_TRY(read_json_file(path));
  // A count of 0 leaves the file untouched, its formatting included; any other count rewrites the
  // whole file in the indented form.
  if (strip_credential_keys(value, stored_credentials()) == 0) return ScrubOutcome::NothingToRemove;
  ORVANE_TRY(write_pretty(path, value));
  return ScrubOutcome::KeysRemoved;
}

Status save_settings(const AppHandle& app, const std::string& settings_data,
                     const std::optional<std::string>& vault_path) {
  auto meta = ORVANE_TRY(get_meta_dir(app, vault_path));
  auto value = ORVANE_TRY(parse_json_text(settings_data));
  // The count is dropped, so the caller is not told that something was blanked. Text that fails to
  // parse has already returned above, leaving the former settings file as it was.
  strip_credential_keys(value, stored_credentials());
  return write_pretty(meta / "settings.json", value);
}

Result<std::optional<std::string>> load_settings(const AppHandle& app, const std::optional<std::string>& vault_path) {
  // Uses the root directly instead of get_meta_dir, so loading settings creates no folder.
  auto root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  fs::path path = root / "_meta" / "settings.json";
  if (!metadata_readable(path)) return std::optional<std::string>();
  return std::optional<std::string>(ORVANE_TRY(vault_fs::read_text(path)));
}

fs::path library_json_path(const fs::path& root) { return root / "_meta" / "library.json"; }
fs::path snippets_dir(const fs::path& root) { return root / "_meta" / "library" / "snippets"; }
fs::path templates_dir(const fs::path& root) { return root / "_meta" / "library" / "templates"; }

json take_array(json& document, std::string_view key) {
  if (!document.is_object()) return json::array();
  auto it = document.find(key);
  if (it == document.end()) return json::array();
  // The value is moved out first because `erase` invalidates `it`. The member leaves the document
  // even when it turns out to be no array.
  json value = std::move(*it);
  document.erase(it);
  return value.is_array() ? std::move(value) : json::array();
}

// Writes every item first and sweeps afterwards, so a failing item returns before any file is
// removed. An empty list writes nothing and sweeps all parseable ".md" files of the folder.
Status write_items_dir(ItemKind kind, const fs::path& dir, const json& items) {
  ORVANE_TRY(vault_fs::ensure_directory(dir));
  std::set<std::string> written;
  for (const auto& item : items) {
    auto id = item.is_object() ? item.find("id") : item.end();
    // The object test is repeated because for anything else `id` is just `item.end()` and must not
    // be dereferenced.
    if (!item.is_object() || id == item.end() || !id->is_string())
      return fail(OrvaneError::validation(kind == ItemKind::Snippet ? "Snippet missing id" : "Template missing id"));
    std::string file = item_file_name(id->get<std::string>());
    written.insert(file);
    fs::path path = dir / file;
    std::map<std::string, Node> others;
    // Carries over keys the item does not know, such as ones added to the file by hand. When the
    // file is missing or malformed there are none, and the item alone decides the new content.
    if (auto existing = fm::read_frontmatter<ItemFrontmatter>(path)) others = std::move(existing->record.extra);
    std::string body;
    if (auto c = item.find("content"); c != item.end() && c->is_string()) body = c->get<std::string>();
    // Stored text ends with a line break and read_items_dir strips the trailing ones: "text" is
    // written as "text\n" and comes back as "text". An empty body stays empty.
    if (!body.empty() && !body.ends_with('\n')) body += '\n';
    ORVANE_TRY(fm::write_frontmatter(path, item_frontmatter(kind, item, std::move(others)), body));
  }
  auto entries = vault_fs::list(dir);
  // By now the items are written, so a failed listing still counts as success and the stale files
  // wait for a later save.
  if (!entries) return {};
  for (const auto& e : *entries) {
    if (e.dir || vault_fs::extension_of(e.raw) != "md" || written.contains(e.name)) continue;
    // Only a file that reads as an item is removed. One whose front matter was broken by a hand
    // edit stays on disk, and a failed removal is ignored.
    if (fm::read_frontmatter<ItemFrontmatter>(dir / e.raw)) {
      (void)vault_fs::remove_file(dir / e.raw);
    } else {
      std::fprintf(stderr, "[Library] NOT sweeping unparseable file %s — fix its frontmatter to re-list it.\n",
                   text::log_quoted(e.name).c_str());
    }
  }
  return {};
}

Result<json> read_items_dir(ItemKind kind, const fs::path& dir) {
  json out = json::array();
  // A missing folder is an empty list and no error, since load_library reads both folders when
  // only one exists.
  if (!vault_fs::is_dir(dir)) return out;
  int err = 0;
  auto entries = vault_fs::list(dir, &err);
  // Reported, unlike in the sweep: an empty list returned here and then saved back would make
  // write_items_dir remove the files that could not be listed.
  if (!entries) return fail(OrvaneError::from_errno(err));
  for (const auto& e : *entries) {
    if (e.dir || vault_fs::extension_of(e.raw) != "md") continue;
    fs::path path = dir / e.raw;
    auto doc = fm::read_frontmatter<ItemFrontmatter>(path);
    if (!doc) {
      std::fprintf(stderr, "[Library] Skipping malformed %s %s: %s\n", std::string(kind_word(kind)).c_str(),
                   text::log_quoted(path.string()).c_str(), doc.error().display().c_str());
      continue;
    }
    auto& fmr = doc->record;
    std::string content = std::move(doc->body);
    while (content.ends_with('\n')) content.pop_back();
    json item = {{"id", fmr.id}, {"name", fmr.name}, {"content", content}, {"categories", fmr.categories},
                 {"starred", fmr.starred}};
    if (kind == ItemKind::Snippet) {
      // Copies a session key only when its type fits. Other extra keys are not shown to the
      // caller; they stay in the file, where write_items_dir picks them up again.
      auto copy = [&](std::string_view key, bool boolean) {
        auto it = fmr.extra.find(std::string(key));
        if (it == fmr.extra.end()) return;
        auto v = fm::to_json(it->second);
        if (boolean ? v.is_boolean() : v.is_string()) item[std::string(key)] = v;
      };
      copy(kSessionDocument, true);
      for (auto key : kSessionDocumentTexts) copy(key, false);
    }
    out.push_back(std::move(item));
  }
  return out;
}

Status save_library(const AppHandle& app, const std::string& library_data,
                    const std::optional<std::string>& vault_path) {
  auto meta = ORVANE_TRY(get_meta_dir(app, vault_path));
  // `meta` is root / "_meta", so its parent is the vault root. Going through get_meta_dir ensures
  // the folder for library.json exists.
  fs::path root = meta.parent_path();
  auto doc = ORVANE_TRY(parse_json_text(library_data));
  ORVANE_TRY(check_library_shape(doc));
  // Both kinds are checked before either folder is touched, so a clash among templates does not
  // leave the snippets already replaced. The shape check must come first, as `value` throws on a
  // document that is no object.
  ORVANE_TRY(check_distinct_slugs(ItemKind::Snippet, doc.value("snippets", json::array())));
  ORVANE_TRY(check_distinct_slugs(ItemKind::Template, doc.value("templates", json::array())));
  return write_library(root, std::move(doc));
}

Result<std::optional<std::string>> load_library(const AppHandle& app, const std::optional<std::string>& vault_path) {
  auto root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  const fs::path file_path = library_json_path(root);
  const bool folders = vault_fs::is_dir(snippets_dir(root)) || vault_fs::is_dir(templates_dir(root));
  const bool file = vault_fs::exists(file_path);
  if (!folders && !file) return std::optional<std::string>();
  json doc = json::object();
  if (file) doc = ORVANE_TRY(read_json_file(file_path));
  if (file && !folders) {
    // The older single-file form: split it once.
    ORVANE_TRY(write_library(root, std::move(doc)));
    // Read again because write_library consumed `doc`; the file now lacks the two lists, which
    // come from the folders below.
    doc = ORVANE_TRY(read_json_file(file_path));
  }
  auto snippets = ORVANE_TRY(read_snippets_dir(snippets_dir(root)));
  auto templates = ORVANE_TRY(read_templates_dir(templates_dir(root)));
  // Only an object can take the two members; a list or plain value in library.json is returned
  // without them. The folders win over any lists the file still holds.
  if (doc.is_object()) {
    doc["snippets"] = std::move(snippets);
    doc["templates"] = std::move(templates);
  }
  return std::optional<std::string>(json_text(doc));
}

// Both load commands answer null when nothing is stored. Otherwise they give the JSON as one
// string, not as a nested document, so the caller has to parse it.
void register_commands(bridge::CommandTable& table) {
  table.async(
      "save_settings",
      [](AppHandle app, const std::string& data, const std::optional<std::string>& vault_path) {
        return save_settings(app, data, vault_path);
      },
      bridge::app_handle, Arg<std::string>{"settingsData"}, bridge::vault_path);
  table.async(
      "load_settings",
      [](AppHandle app, const std::optional<std::string>& vault_path) -> Result<json> {
        auto text = ORVANE_TRY(load_settings(app, vault_path));
        return text ? json(*text) : json(nullptr);
      },
      bridge::app_handle, bridge::vault_path);
  table.async(
      "save_library",
      [](AppHandle app, const std::string& data, const std::optional<std::string>& vault_path) {
        return save_library(app, data, vault_path);
      },
      bridge::app_handle, Arg<std::string>{"libraryData"}, bridge::vault_path);
  table.async(
      "load_library",
      [](AppHandle app, const std::optional<std::string>& vault_path) -> Result<json> {
        auto text = ORVANE_TRY(load_library(app, vault_path));
        return text ? json(*text) : json(nullptr);
      },
      bridge::app_handle, bridge::vault_path);
}

}  // namespace orvane::commands::config_storage
