/*
 * Turns the texts of a minisign key and signature into byte arrays and checks a file against them
 * with libsodium. Both parsers decode the Base64 lines and cut the bytes at fixed offsets.
 * verify_file takes the two results, compares their key ids, checks the signature of the file and
 * then the one over the trusted comment. It returns that comment only when both hold, so callers
 * should use the returned text, not the field of a merely parsed Signature.
 */
#include "update/minisign.hpp"

#include "modules/text/lines.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace orvane::update::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

template <std::size_t N>
void take(std::array<std::uint8_t, N>& out, const std::string& bytes, std::size_t at) {
  // No bounds check here: callers compare the size first.
  std::memcpy(out.data(), bytes.data() + at, N);
}

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return fail(OrvaneError::internal("libsodium could not start"));
  // Three bytes for every four characters and three to spare: 56 characters reserve 45 bytes, and
  // a 42-byte key leaves `len` at 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium reports success even when it stops early, so trailing
  // characters show only in `end`.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return fail(OrvaneError::validation("Invalid Base64 text"));
  out.resize(len);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  auto bad = [] { return fail(OrvaneError::validation("Not a minisign public key")); };
  auto lines = modules::text::lines_of(text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return bad();
  auto bytes = decode_base64(lines[1]);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, hence the offsets 2 and
  // 10.
  if (!bytes || bytes->size() != 42 || !bytes->starts_with("Ed")) return bad();
  PublicKey k;
  take(k.key_id, *bytes, 2);
  take(k.key, *bytes, 10);
  return k;
}

Result<Signature> parse_signature(std::string_view text) {
  auto bad = [] { return fail(OrvaneError::validation("Not a minisign signature")); };
  auto lines = modules::text::lines_of(text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) return bad();
  auto sig = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // Here 2 + 8 + 64 bytes make 74; the global signature is a bare 64.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return bad();
  Signature s;
  if (sig->starts_with("ED")) s.prehashed = true;
  else if (!sig->starts_with("Ed")) return fail(OrvaneError::validation("Unsupported signature algorithm"));
  take(s.key_id, *sig, 2);
  take(s.signature, *sig, 10);
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  take(s.global_signature, *global, 0);
  return s;
}

Result<std::string> verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file) {
  if (!sodium_ready()) return fail(OrvaneError::internal("libsodium could not start"));
  if (sig.key_id != key.key_id)
    return fail(OrvaneError::validation("The signature was made with another key than the trusted one"));

  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(OrvaneError::file_read(file.string()));
  std::vector<unsigned char> message;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> chunk(1 << 16);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    // The last read usually falls short and ends the loop, but its bytes still count and are
    // consumed first.
    auto n = static_cast<std::size_t>(in.gcount());
    auto* p = reinterpret_cast<const unsigned char*>(chunk.data());
    if (sig.prehashed) crypto_generichash_update(&state, p, n);
    else message.insert(message.end(), p, p + n);
  }
  if (in.bad()) return fail(OrvaneError::file_read(file.string()));
  if (sig.prehashed) {
    // From here `message` is the 64-byte digest; in the legacy form it is the whole file, held in
    // memory.
    message.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&state, message.data(), message.size());
  }
  if (crypto_sign_verify_detached(sig.signature.data(), message.data(), message.size(), key.key.data()) != 0)
    return fail(OrvaneError::validation("The signature does not match the downloaded file"));

  // The global signature covers the file's signature followed by the comment, so a comment cannot
  // be moved to another signature.
  std::vector<unsigned char> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return fail(OrvaneError::validation("The signature's trusted comment does not verify"));
  return sig.trusted_comment;
}

}  // namespace orvane::update::minisign
