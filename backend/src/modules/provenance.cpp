/*
 * Builds one-line strings that tell which prompt and which model a generated text came from.
 * prompt_hash_for asks routes_to_server_prompt whether to record the hosted prompt's id or a
 * SHA-256 of the two prompts, and single_line keeps names and ids from breaking the line. The
 * results depend on the arguments alone.
 */
#include "modules/provenance.hpp"

#include <sodium.h>

#include <cstdint>

#include "modules/text/utf8.hpp"

namespace orvane::modules::provenance {

using text::trim;
using text::white_space_at;

std::string single_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (std::size_t i = 0; i < text.size();) {
    if (auto n = white_space_at(text, i)) {
      // The space waits until another word follows, so white space at either end leaves nothing: `
      // a \n b ` gives `a b`.
      pending_space = !out.empty();
      i += n;
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += text[i++];
  }
  return out;
}

std::string hash_prompts(std::string_view system_prompt, std::string_view user_prompt) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  const unsigned char nul = 0;
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(system_prompt.data()), system_prompt.size());
  // Without this byte the pairs `ab`, `c` and `a`, `bc` would feed the same bytes and get the same
  // hash.
  crypto_hash_sha256_update(&st, &nul, 1);
  crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(user_prompt.data()), user_prompt.size());
  crypto_hash_sha256_final(&st, digest);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "sha256:";
  for (unsigned char b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string model_profile_stamp(const std::optional<std::string>& profile_name, std::string_view provider,
                                std::string_view model) {
  std::string name = profile_name ? single_line(*profile_name) : std::string();
  std::string route = std::string(provider) + "/" + std::string(model);
  // A name made only of white space is empty by now and counts as no name.
  return single_line(name.empty() ? route : name + " (" + route + ")");
}

bool routes_to_server_prompt(std::string_view provider, const std::optional<std::string>& prompt_id,
                             bool server_prompt) {
  // No non-ASCII character lower-cases to a letter of "orvane-cloud", so
  // ASCII lower-casing gives the same answer as full Unicode lower-casing.
  static constexpr std::string_view cloud = "orvane-cloud";
  bool is_cloud = provider.size() == cloud.size();
  for (std::size_t i = 0; is_cloud && i < provider.size(); ++i) {
    char c = provider[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    is_cloud = c == cloud[i];
  }
  return is_cloud && server_prompt && prompt_id && !trim(*prompt_id).empty();
}

std::string prompt_hash_for(std::string_view provider, const std::optional<std::string>& prompt_id,
                            bool server_prompt, std::string_view system_prompt, std::string_view user_prompt) {
  // prompt_id may be dereferenced here because the check is true only for an id that is present
  // and not blank.
  if (routes_to_server_prompt(provider, prompt_id, server_prompt)) return "server:" + single_line(*prompt_id);
  return hash_prompts(system_prompt, user_prompt);
}

}  // namespace orvane::modules::provenance
