/*
 * Checks the native menu, the content security policy and the embedded page assets against each
 * other and against fixed expectations. The policy is compared as one whole text, and the hash
 * inside it is then recomputed from the unpacked script bundle, so constant, header and bundle
 * have to agree. The last test reads that same bundle for the script names it mentions and
 * requires an embedded asset for each name found.
 */
#include <openssl/evp.h>

#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "orvane_config.hpp"
#include "shell/assets.hpp"
#include "shell/menu.hpp"

using namespace orvane;
using namespace orvane::shell;

namespace {

TEST(NativeMenu, ThreeSubmenusOfStandardItems) {
  const auto& menu = native_menu();
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].title, "File");
  EXPECT_EQ(menu[1].title, "Edit");
  EXPECT_EQ(menu[2].title, "Help");

  ASSERT_EQ(menu[0].entries.size(), 1u);
  EXPECT_EQ(menu[0].entries[0].role, MenuRole::Quit);
  EXPECT_EQ(menu[0].entries[0].text, "Exit Orvane Vault");

  const std::vector<MenuRole> edit = {MenuRole::Undo,  MenuRole::Redo, MenuRole::Separator, MenuRole::Cut,
                                      MenuRole::Copy, MenuRole::Paste, MenuRole::SelectAll};
  ASSERT_EQ(menu[1].entries.size(), edit.size());
  for (std::size_t i = 0; i < edit.size(); ++i) {
    EXPECT_EQ(menu[1].entries[i].role, edit[i]) << i;
    // Standard items carry the platform's own titles and shortcuts.
    EXPECT_TRUE(menu[1].entries[i].text.empty()) << i;
    if (edit[i] != MenuRole::Separator) {
      EXPECT_FALSE(standard_title(edit[i]).empty()) << i;
      EXPECT_FALSE(standard_accelerator(edit[i]).empty()) << i;
    }
  }

  ASSERT_EQ(menu[2].entries.size(), 1u);
  EXPECT_EQ(menu[2].entries[0].role, MenuRole::About);
  EXPECT_EQ(menu[2].entries[0].text, "About Orvane Vault");
}

std::string base64_sha256(const std::string& data) {
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
  unsigned char b64[64] = {};
  // A 32-byte digest becomes 44 characters: ten groups of three bytes and a last group of two,
  // which ends in one "=". With the closing NUL that is 45 of the 64 bytes.
  EVP_EncodeBlock(b64, digest, static_cast<int>(len));
  return reinterpret_cast<char*>(b64);
}

TEST(ContentSecurityPolicy, SixDirectivesInOrderWithTheBundleHash) {
  // Written out by hand rather than assembled from parts of the policy code, so a changed order, a
  // missing space or an added origin fails the comparison.
  const std::string expected =
      std::string("default-src 'self'; script-src 'self' ") + kScriptHashSource +
      "; style-src 'self' 'unsafe-inline'; connect-src 'self' https://api.anthropic.com https://api.groq.com "
      "http://localhost:11434 " + config::kSiteOrigin + " " + config::kAccountApiOrigin + " " +
      config::kProxyOrigin + "; img-src 'self' data:; font-src 'self'";
  EXPECT_EQ(content_security_policy(), expected);

  // The hash source is that of the bundle the page loads.
  const EmbeddedAsset* bundle = find_asset(kScriptBundlePath);
  ASSERT_NE(bundle, nullptr);
  auto bytes = decompress(*bundle);
  ASSERT_TRUE(bytes);
  // The single quotes belong to the source expression: a browser matches 'sha256-…' only with
  // them. The hash is taken over the unpacked bytes, which are what the page runs.
  EXPECT_EQ(std::string(kScriptHashSource), "'sha256-" + base64_sha256(*bytes) + "'");
  auto page = decompress(*find_asset("/index.html"));
  ASSERT_TRUE(page);
  EXPECT_NE(page->find(kScriptBundlePath), std::string::npos);
}

TEST(EmbeddedAssets, ServeEveryChunkTheEntryScriptLoads) {
  auto entry = decompress(*find_asset(kScriptBundlePath));
  ASSERT_TRUE(entry);
  // The entry names its lazily loaded chunks relative to itself or to the site root.
  std::regex chunk(R"((?:\./|assets/)([A-Za-z0-9_-]+\.js)\b)");
  std::set<std::string> names;
  // Group 1 leaves out the folder, so "./a.js" and "assets/a.js" both give "a.js", and the set
  // keeps that name once.
  for (std::sregex_iterator it(entry->begin(), entry->end(), chunk), end; it != end; ++it) names.insert((*it)[1]);
  // Without this check an expression that matches nothing would let the loop below pass with
  // nothing tested.
  ASSERT_FALSE(names.empty()) << "the editor is no chunk of its own";
  for (const auto& name : names) {
    const EmbeddedAsset* a = find_asset("/assets/" + name);
    ASSERT_NE(a, nullptr) << name;
    EXPECT_STREQ(a->mime, "text/javascript");
    EXPECT_TRUE(decompress(*a)) << name;
  }
}

}  // namespace
