#pragma once
// Checking minisign signatures (Ed25519) of release archives: the legacy form
// "Ed" signs the file itself, the prehashed form "ED" its BLAKE2b-512 digest;
// both carry a trusted comment signed together with the signature.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"

namespace orvane::update::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public-key file (.pub): an untrusted comment, then the key line.
Result<PublicKey> parse_public_key(std::string_view text);
// The text of a signature file (.minisig): four lines.
Result<Signature> parse_signature(std::string_view text);
// Standard Base64 with padding, as the build settings and the manifest carry
// the two files.
Result<std::string> decode_base64(std::string_view text);

// Checks the file and the trusted comment against the key; on success the
// trusted comment, which is then as trustworthy as the file.
Result<std::string> verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file);

}  // namespace orvane::update::minisign
