// The list of the folders chosen in the folder dialog: what it takes when a
// folder is added and what counts of it when it is read back.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "modules/vault/grants.hpp"
#include "modules/vault/vault.hpp"
#include "net/fake_peer.hpp"
#include "support/temp_dir.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
namespace vault = modules::vault;
using test_support::EnvVar;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

struct Home {
  TempDir t;
  fs::path home = t / "home", data = t / "data", vault = t / "home" / "Vault", other = t / "elsewhere";
  EnvVar home_var{"HOME", home.string()};
  AppHandle app;
  Home() {
    fs::create_directories(vault);
    fs::create_directories(other);
    fs::create_directories(data);
    app.state().data_dir_override = data;
    vault::serve_page(app);
  }
  fs::path list() const { return data / "chosen_vaults.json"; }
};

TEST(ChosenVaults, TheDialogRefusesTheRootTheHomeFolderAndWhatHoldsIt) {
  Home h;
  fs::create_directory_symlink(h.home, h.t / "home-link");
  fs::create_directory_symlink(h.vault, h.t / "vault-link");
  struct Case {
    fs::path folder;
    bool kept;
  } cases[] = {
      {"/", false},
      {h.home, false},
      {h.home.string() + "/", false},
      {h.home / ".", false},
      {h.t.path(), false},              // above the home folder
      {h.t / "home-link", false},      // the home folder by another name
      {"relative/folder", false},
      {h.vault, true},
      {h.t / "vault-link", true},      // kept as the folder it names
      {h.other, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    const std::string before = fs::exists(h.list()) ? read_file(h.list()) : "";
    auto r = vault::remember_chosen_folder(h.app, c.folder);
    if (c.kept) {
      ASSERT_TRUE(r) << r.error().text();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), OrvaneError::validation(std::string(vault::kNoVaultFolder)));
      EXPECT_EQ(fs::exists(h.list()) ? read_file(h.list()) : "", before);
    }
  }
  EXPECT_TRUE(vault::page_may_use_vault(h.app, h.vault));
  EXPECT_TRUE(vault::page_may_use_vault(h.app, h.other));
  EXPECT_FALSE(vault::page_may_use_vault(h.app, h.home));
  EXPECT_FALSE(vault::page_may_use_vault(h.app, "/"));
  EXPECT_TRUE(vault::check_page_vault(h.app, h.vault.string()));
}

// A list written by another hand: only the entries a vault may be count.
TEST(ChosenVaults, EntriesNoVaultMayBeCountForNothingWhenRead) {
  Home h;
  const std::string above = h.t.path().string();
  const nlohmann::json entries = {
      "/",
      h.home.string(),
      h.home.string() + "/",
      above,
      "relative",
      h.vault.string() + std::string("\0/etc", 5),  // cut at the NUL it would name the vault
      h.home.string() + "/Vault/../..",
      42,
      nullptr,
      nlohmann::json::array({h.home.string()}),
      nlohmann::json::object({{"path", h.home.string()}}),
      h.other.string(),
  };
  write_file(h.list(), entries.dump());
  EXPECT_TRUE(vault::page_may_use_vault(h.app, h.other));
  for (const fs::path& p : {fs::path("/"), h.home, h.t.path(), h.vault, fs::path(above)})
    EXPECT_FALSE(vault::page_may_use_vault(h.app, p)) << p;
  EXPECT_FALSE(vault::check_page_vault(h.app, h.vault.string()));
  EXPECT_TRUE(vault::check_page_vault(h.app, h.other.string()));
}

// Only a regular file of its own is the list: a link at its name (to a file
// the page may write, say) or anything else there lists nothing.
TEST(ChosenVaults, TheListIsReadOnlyAsARegularFileOfItsOwn) {
  Home h;
  const std::string good = nlohmann::json::array({h.other.string()}).dump();
  struct Case {
    const char* what;
    void (*make)(const Home&, const std::string& good);
    bool counts;
  } cases[] = {
      {"the list itself", [](const Home& h, const std::string& g) { write_file(h.list(), g); }, true},
      {"a link to a file holding a list",
       [](const Home& h, const std::string& g) {
         write_file(h.vault / "todo.md", g);
         fs::create_symlink(h.vault / "todo.md", h.list());
       },
       false},
      {"a folder", [](const Home& h, const std::string&) { fs::create_directory(h.list()); }, false},
      {"a pipe with no writer", [](const Home& h, const std::string&) { ::mkfifo(h.list().c_str(), 0600); }, false},
      {"not JSON", [](const Home& h, const std::string&) { write_file(h.list(), "[\"/tmp\", garbage"); }, false},
      {"an object", [](const Home& h, const std::string& g) { write_file(h.list(), "{\"v\":" + g + "}"); }, false},
      {"nested deep",
       [](const Home& h, const std::string&) {
         write_file(h.list(), std::string(100000, '[') + std::string(100000, ']'));
       },
       false},
      {"empty", [](const Home& h, const std::string&) { write_file(h.list(), ""); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(h.list(), ec);
    c.make(h, good);
    EXPECT_EQ(vault::page_may_use_vault(h.app, h.other), c.counts);
    EXPECT_EQ(vault::check_page_vault(h.app, h.other.string()).has_value(), c.counts);
  }
  // Added to again, the link is replaced by a list of its own; what it led to
  // is left as it was.
  std::error_code ec;
  fs::remove_all(h.list(), ec);
  write_file(h.vault / "todo.md", "- [ ] call back\n");
  fs::create_symlink(h.vault / "todo.md", h.list());
  ASSERT_TRUE(vault::remember_chosen_folder(h.app, h.other));
  EXPECT_EQ(read_file(h.vault / "todo.md"), "- [ ] call back\n");
  EXPECT_FALSE(fs::is_symlink(h.list()));
  EXPECT_TRUE(vault::page_may_use_vault(h.app, h.other));
}

}  // namespace
}  // namespace orvane
