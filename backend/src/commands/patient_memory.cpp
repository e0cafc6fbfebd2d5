/*
 * Serves the commands that read, save, delete and list two files of a person folder, a memory text
 * and one pending proposal kept as JSON. A command for one person first turns its argument into a
 * path through memory_file, and a refused name ends it before a file is touched. Saving and
 * deleting a proposal emit an event as their last step, while saving the memory text emits none.
 * The listing names no person and walks the direct folders of the root instead. The calls share no
 * state but the files themselves.
 */
#include "commands/patient_memory.hpp"

#include <sys/stat.h>

#include <system_error>

#include "bridge/dispatcher.hpp"
#include "bridge/events.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/vault/vault.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::commands::patient_memory {

namespace fs = std::filesystem;
namespace frontmatter = modules::frontmatter;
namespace vault = modules::vault;
namespace vault_fs = modules::vault::vault_fs;
using bridge::app_handle;
using bridge::Arg;
using bridge::Opt;
using ordered_json = nlohmann::ordered_json;

void to_json(ordered_json& j, const MemoryProposal& p) { j = frontmatter::encode_json(p); }
// Both overloads start from the one ordered encoder, so the two JSON types carry the same fields.
// The plain json type sorts its keys, so only the ordered overload keeps the order of the record's
// fields.
void to_json(nlohmann::json& j, const MemoryProposal& p) { j = nlohmann::json(frontmatter::encode_json(p)); }

// The item goes out flat: the proposal's fields stand beside "patient", not nested under a key. A
// proposal field that was itself called "patient" would overwrite the folder name.
void to_json(ordered_json& j, const MemoryProposalItem& item) {
  j = ordered_json::object();
  j["patient"] = item.patient;
  ordered_json fields = frontmatter::encode_json(item.proposal);
  for (auto& [k, v] : fields.items()) j[k] = std::move(v);
}
void to_json(nlohmann::json& j, const MemoryProposalItem& item) { j = nlohmann::json(ordered_json(item)); }

// The replace handler writes U+FFFD for bytes that are not valid UTF-8; with the library's strict
// default, dump would throw on them.
std::string pending_file_text(const MemoryProposal& p) {
  return frontmatter::encode_json(p).dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

std::expected<MemoryProposal, std::string> parse_pending_file(std::string_view text) {
  auto node = frontmatter::parse_json(text);
  if (!node) return std::unexpected(node.error());
  return frontmatter::decode<MemoryProposal>(*node);
}

namespace {

// A memory file of the person named by a command argument.
Result<fs::path> memory_file(const AppHandle& app, const std::string& patient, std::string_view file,
                             const OptText& vault_path) {
  // Both the person and the file name pass through the address type before a path is formed, so
  // callers below do no checking of their own.
  auto person = ORVANE_TRY(vault::PersonAddress::from_args(patient));
  auto at = ORVANE_TRY(person.file({file, vault::label::filename}));
  return vault::resolve(app, vault_path, at);
}

bool has_metadata(const fs::path& p) { return vault_fs::exists(p); }

void announce(const AppHandle& app, const std::string& patient) {
  // Delivery is best effort: the change itself is already on disk.
  try {
    app.emit(bridge::kMemoryProposalUpdated, patient);
  } catch (...) {
  }
}

// A missing file answers JSON null, which the caller can tell from the empty string of an empty
// file. A file that exists but cannot be read is an error, not null.
Result<ordered_json> get_patient_memory(const AppHandle& app, const std::string& patient,
                                        const OptText& vault_path) {
  const fs::path file = ORVANE_TRY(memory_file(app, patient, kMemoryFile, vault_path));
  if (!has_metadata(file)) return ordered_json(nullptr);
  return ordered_json(ORVANE_TRY(vault_fs::read_text(file)));
}

// Replaces the whole text with the content as given. The folder is made when it is missing, so
// saving does not require that the person already has one.
Status save_patient_memory(const AppHandle& app, const std::string& patient, const std::string& content,
                           const OptText& vault_path) {
  const fs::path file = ORVANE_TRY(memory_file(app, patient, kMemoryFile, vault_path));
  ORVANE_TRY(vault_fs::ensure_directory(file.parent_path()));
  return frontmatter::write_file_atomic(file, content);
}

Result<ordered_json> get_memory_proposal(const AppHandle& app, const std::string& patient,
                                         const OptText& vault_path) {
  const fs::path file = ORVANE_TRY(memory_file(app, patient, kPendingFile, vault_path));
  if (!has_metadata(file)) return ordered_json(nullptr);
  auto text = ORVANE_TRY(vault_fs::read_text(file));
  // A damaged or half-written file counts as no proposal.
  auto proposal = parse_pending_file(text);
  if (!proposal) return ordered_json(nullptr);
  return ordered_json(*proposal);
}

// Each step returns on failure, so the event goes out only after the new proposal has replaced the
// old one on disk.
Status save_memory_proposal(const AppHandle& app, const std::string& patient, const MemoryProposal& proposal,
                            const OptText& vault_path) {
  const fs::path file = ORVANE_TRY(memory_file(app, patient, kPendingFile, vault_path));
  ORVANE_TRY(vault_fs::ensure_directory(file.parent_path()));
  ORVANE_TRY(frontmatter::write_file_atomic(file, pending_file_text(proposal)));
  announce(app, patient);
  return {};
}

// Deleting is repeatable: without a file it still succeeds and still announces. Only a failed
// removal returns before the event.
Status delete_memory_proposal(const AppHandle& app, const std::string& patient, const OptText& vault_path) {
  const fs::path file = ORVANE_TRY(memory_file(app, patient, kPendingFile, vault_path));
  if (vault_fs::entry_exists(file)) ORVANE_TRY(vault_fs::remove_file(file));
  announce(app, patient);
  return {};
}

// Only an unresolved root is an error. A root that cannot be listed gives an empty list, and a
// folder whose proposal is missing, unreadable or damaged is passed over, so one bad file does not
// hide the others.
Result<std::vector<MemoryProposalItem>> list_memory_proposals(const AppHandle& app, const OptText& vault_path) {
  const fs::path root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  std::vector<MemoryProposalItem> out;
  auto entries = vault_fs::list(root);
  if (!entries) return out;
  for (const auto& e : *entries) {
    // A link is not followed, so a link to a folder is no person here.
    if (!e.dir || vault_fs::is_link(root / e.raw)) continue;
    // The answer carries e.name, while paths on disk are built from e.raw.
    std::string name = e.name;
    if (name.starts_with('.') || name.starts_with('_')) continue;
    const fs::path file = root / e.raw / kPendingFile;
    if (!has_metadata(file)) continue;
    auto text = vault_fs::read_text(file);
    if (!text) continue;
    auto proposal = parse_pending_file(*text);
    if (!proposal) continue;
    out.push_back({std::move(name), std::move(*proposal)});
  }
  return out;
}

}  // namespace

// The quoted names are the keys callers must send. After the app handle, the entries stand in the
// order of the function's parameters, so both must change together.
void register_commands(bridge::CommandTable& table) {
  table.async("get_patient_memory", get_patient_memory, app_handle, Arg<std::string>{"patientName"},
              bridge::vault_path);
  table.async("save_patient_memory", save_patient_memory, app_handle, Arg<std::string>{"patientName"},
              Arg<std::string>{"content"}, bridge::vault_path);
  table.async("get_memory_proposal", get_memory_proposal, app_handle, Arg<std::string>{"patientName"},
              bridge::vault_path);
  table.async("save_memory_proposal", save_memory_proposal, app_handle, Arg<std::string>{"patientName"},
              Arg<MemoryProposal>{"proposal"}, bridge::vault_path);
  table.async("delete_memory_proposal", delete_memory_proposal, app_handle, Arg<std::string>{"patientName"},
              bridge::vault_path);
  table.async("list_memory_proposals", list_memory_proposals, app_handle, bridge::vault_path);
}

}  // namespace orvane::commands::patient_memory

namespace orvane::bridge {

// The value is copied into the ordered type because decode_json is called with that one; a failure
// comes back as text.
std::expected<commands::patient_memory::MemoryProposal, std::string>
ArgReader<commands::patient_memory::MemoryProposal>::read(const json& v) {
  return modules::frontmatter::decode_json<commands::patient_memory::MemoryProposal>(nlohmann::ordered_json(v));
}

}  // namespace orvane::bridge
