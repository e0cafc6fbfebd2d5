#pragma once
// The vault's settings file (_meta/settings.json) and its library: one JSON
// file for everything but the snippets and templates, which are Markdown
// files of their own under _meta/library/{snippets,templates}.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app.hpp"
#include "bridge/dispatcher.hpp"
#include "error.hpp"

namespace orvane::commands::config_storage {

namespace fs = std::filesystem;

// JSON text as a generic document (objects sorted by key); ParseError with
// the reader's message, the nesting limit included.
Result<nlohmann::json> parse_json_text(std::string_view text);
// Two-space indentation, no final line break; levels too deep to indent
// within a few times the data's size are written compact.
std::string pretty(const nlohmann::json& value);

// `<vault root>/_meta`, created with its parents when missing.
Result<fs::path> get_meta_dir(const AppHandle& app, const std::optional<std::string>& vault_path);

// Whether a provider id names the local model server, whose credential field
// holds its address rather than a key (ASCII case-insensitive).
bool is_ollama(std::string_view provider);

// The providers' keys the keychain holds and the installation's cloud
// credential: those that can be read (none when the keychain cannot be reached).
std::vector<std::string> stored_credentials();

// Blanks every text that is or holds a credential, so that no key reaches
// the vault under any name, in a list or inside other text:
// - every non-empty text held, at any depth, by a member whose name holds
//   "apikey", "api_key", "secret" or "token" (ASCII case-insensitive), the
//   texts inside such a member included;
// - every text anywhere that holds one of `known` or one of the texts typed
//   into such a member (those of 16 characters or more), or a token shaped
//   like a provider's key (`modules::cloud::holds_key_shape`);
// a member whose name holds one is removed. The local model server's address
// is kept as it is: the `apiKey` of an `ollama` entry and the `ollama` entry of
// an `apiKeys` object. Gives how many texts it blanked or members it removed.
std::uint32_t strip_credential_keys(nlohmann::json& value, const std::vector<std::string>& known = {});

// The settings file without the keys `strip_credential_keys` blanks, those
// of `stored_credentials` included.
enum class ScrubOutcome { NoFile, NothingToRemove, KeysRemoved };
Result<ScrubOutcome> scrub_settings_credentials(const fs::path& root);

Status save_settings(const AppHandle& app, const std::string& settings_data,
                     const std::optional<std::string>& vault_path);
Result<std::optional<std::string>> load_settings(const AppHandle& app, const std::optional<std::string>& vault_path);

fs::path library_json_path(const fs::path& root);
fs::path snippets_dir(const fs::path& root);
fs::path templates_dir(const fs::path& root);

// Removes `key` from an object and gives its value when that is an array,
// else an empty array.
nlohmann::json take_array(nlohmann::json& document, std::string_view key);

enum class ItemKind { Snippet, Template };
// One file per item (named by the slug of its id), then the stale parseable
// ".md" files swept; files written before a failing item stay.
Status write_items_dir(ItemKind kind, const fs::path& dir, const nlohmann::json& items);
inline Status write_snippets_dir(const fs::path& dir, const nlohmann::json& items) {
  return write_items_dir(ItemKind::Snippet, dir, items);
}
inline Status write_templates_dir(const fs::path& dir, const nlohmann::json& items) {
  return write_items_dir(ItemKind::Template, dir, items);
}
// The folder's items as a JSON array in listing order; malformed files are
// skipped with a log line.
Result<nlohmann::json> read_items_dir(ItemKind kind, const fs::path& dir);
inline Result<nlohmann::json> read_snippets_dir(const fs::path& dir) { return read_items_dir(ItemKind::Snippet, dir); }
inline Result<nlohmann::json> read_templates_dir(const fs::path& dir) {
  return read_items_dir(ItemKind::Template, dir);
}

Status save_library(const AppHandle& app, const std::string& library_data,
                    const std::optional<std::string>& vault_path);
// Compact JSON text, or nothing when the vault holds no library.
Result<std::optional<std::string>> load_library(const AppHandle& app, const std::optional<std::string>& vault_path);

void register_commands(bridge::CommandTable& table);

}  // namespace orvane::commands::config_storage
