#include "modules/provenance.hpp"

#include <openssl/evp.h>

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
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  const unsigned char nul = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx, system_prompt.data(), system_prompt.size());
  EVP_DigestUpdate(ctx, &nul, 1);
  EVP_DigestUpdate(ctx, user_prompt.data(), user_prompt.size());
  EVP_DigestFinal_ex(ctx, digest, &len);
  EVP_MD_CTX_free(ctx);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "sha256:";
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

std::string model_profile_stamp(const std::optional<std::string>& profile_name, std::string_view provider,
                                std::string_view model) {
  std::string name = profile_name ? single_line(*profile_name) : std::string();
  std::string route = std::string(provider) + "/" + std::string(model);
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
  if (routes_to_server_prompt(provider, prompt_id, server_prompt)) return "server:" + single_line(*prompt_id);
  return hash_prompts(system_prompt, user_prompt);
}

}  // namespace orvane::modules::provenance
