/*
 * Exercises the decision whether a path sent by the page may be used, on a real folder tree with
 * real links. PathGrants turns the app data folder, an optionally named vault and earlier grants
 * into a list of roots, and confine then accepts or refuses one path against that list. The roots
 * are computed anew wherever a test changes the state behind them. Two further tests cover which
 * files are opened or merely shown, and the text rules for joining and splitting paths.
 */
#include "shell/path_scope.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "modules/vault/grants.hpp"
#include "shell/path_ops.hpp"

using namespace orvane;
using namespace orvane::shell;
namespace fs = std::filesystem;

namespace {

// Builds the same small tree for each test: "data" acts as the app data folder, "chosen" carries
// `_meta`, "unmarked" does not, and "outside" holds a file that has to stay out of reach.
struct Tree : ::testing::Test {
  fs::path root;
  AppHandle app;

  void SetUp() override {
    // Process id and test name keep tests that run at the same time apart. The remove_all after it
    // clears what an aborted run under the same name may have left.
    root = fs::temp_directory_path() / ("orvane-scope-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "data" / "vault" / "Jan Jansen");
    fs::create_directories(root / "chosen" / "_meta");
    fs::create_directories(root / "unmarked");
    fs::create_directories(root / "outside");
    touch(root / "data" / "vault" / "Jan Jansen" / "report.pdf");
    touch(root / "chosen" / "note.md");
    touch(root / "unmarked" / "note.md");
    touch(root / "outside" / "secret.txt");
    // One link leads from inside to outside and one the other way round. A check that compared
    // only the text of paths would get both of them wrong.
    fs::create_symlink(root / "outside" / "secret.txt", root / "data" / "vault" / "link-out");
    fs::create_symlink(root / "data" / "vault" / "Jan Jansen", root / "outside" / "link-in");
    // Set on the handle before a test asks for roots, so that the roots come from this tree and
    // not from the data folder of the user who runs the tests.
    app.state().data_dir_override = root / "data";
  }
  void TearDown() override { fs::remove_all(root); }

  static void touch(const fs::path& p) { std::ofstream(p) << "x"; }
  std::string at(const std::string& rel) const { return (root / rel).string(); }
};

TEST_F(Tree, ConfinesToTheAppDataFolderAndRealVaults) {
  PathGrants grants;
  auto roots = grants.roots(app, std::nullopt);
  struct Case {
    std::string path;
    bool allowed;
  };
  // A path is judged by where it really ends: "data/vault/../../outside/secret.txt" starts with an
  // allowed root as text yet resolves to outside/secret.txt, while "outside/link-in/report.pdf"
  // resolves into the vault. "data/vault/missing.pdf" lies in the right folder but is refused
  // because nothing exists there to resolve.
  const Case cases[] = {
      {at("data/vault/Jan Jansen/report.pdf"), true},
      {at("data/vault/Jan Jansen"), true},
      {at("data/vault/Jan Jansen/../Jan Jansen/report.pdf"), true},
      {at("data/vault/../../outside/secret.txt"), false},
      {at("data/vault/link-out"), false},                   // a link inside pointing out
      {at("outside/link-in/report.pdf"), true},              // a link outside pointing in
      {at("outside/secret.txt"), false},
      {at("chosen/note.md"), false},                         // not named, not granted
      {at("data-other"), false},
      {at("data/vault/missing.pdf"), false},
      {"data/vault/Jan Jansen/report.pdf", false},            // relative
      {"", false},
      {"/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(confine(c.path, roots).has_value(), c.allowed) << c.path;
}

// The page's `vaultPath` counts as it counts for every command: a folder
// holding `_meta` is no vault of the page's until the user chose it.
TEST_F(Tree, NamedVaultMustBeOneThePageMayUse) {
  PathGrants grants;
  EXPECT_FALSE(confine(at("chosen/note.md"), grants.roots(app, at("chosen"))));
  // Path and PathGrants object are the same before and after this call, so the remembered choice
  // alone turns the refusal into acceptance.
  ASSERT_TRUE(modules::vault::remember_chosen_folder(app, root / "chosen"));
  EXPECT_TRUE(confine(at("chosen/note.md"), grants.roots(app, at("chosen"))));
  EXPECT_TRUE(confine(at("chosen/note.md"), grants.roots(app, at("chosen/"))));
  // Another folder, the root of the file system, a missing folder: no vault.
  EXPECT_FALSE(confine(at("unmarked/note.md"), grants.roots(app, at("unmarked"))));
  // Accepting "/" as a vault would make every absolute path lie inside a root and so undo the
  // confinement.
  EXPECT_FALSE(confine(at("outside/secret.txt"), grants.roots(app, "/")));
  // Naming a missing folder has to add no root, rather than fall back to a wider one such as its
  // parent.
  EXPECT_FALSE(confine(at("outside/secret.txt"), grants.roots(app, at("nowhere"))));
  // The text up to a NUL would name the chosen vault, the whole text another file.
  EXPECT_FALSE(confine(at("chosen/note.md") + std::string("\0/x", 3), grants.roots(app, at("chosen"))));
}

TEST_F(Tree, FolderPickedInTheDialogIsGranted) {
  PathGrants grants;
  grants.grant(root / "unmarked");
  grants.grant(root / "unmarked" / "note.md");  // a file grants nothing
  auto roots = grants.roots(app, std::nullopt);
  EXPECT_TRUE(confine(at("unmarked/note.md"), roots));
  // The grant covers the picked folder only; its neighbour in the same parent stays refused.
  EXPECT_FALSE(confine(at("outside/secret.txt"), roots));
}

TEST_F(Tree, CommandLineVaultIsGranted) {
  // This state alone is enough: roots reads it from the handle, without a call to grant and
  // without `_meta` in the folder.
  app.state().default_vault = root / "unmarked";
  PathGrants grants;
  EXPECT_TRUE(confine(at("unmarked/note.md"), grants.roots(app, std::nullopt)));
}

TEST_F(Tree, RunnableFilesAreRevealedNotLaunched) {
  struct Case {
    const char* name;
    bool exec;
    OpenAction expected;
  };
  // "script" has no extension, so its execute bit alone decides. The other names get no execute
  // bit, so their extension decides, and "Evil.DESKTOP" shows that upper case makes no difference.
  const Case cases[] = {
      {"report.pdf", false, OpenAction::Launch},     {"script", true, OpenAction::Reveal},
      {"evil.desktop", false, OpenAction::Reveal},   {"Evil.DESKTOP", false, OpenAction::Reveal},
      {"setup.exe", false, OpenAction::Reveal},      {"run.sh", false, OpenAction::Reveal},
      {"tool.AppImage", false, OpenAction::Reveal},  {"notes.md", false, OpenAction::Launch},
  };
  for (const auto& c : cases) {
    fs::path p = root / "data" / c.name;
    touch(p);
    // Sets the mode outright, so the umask of the test run has no influence on the result.
    fs::permissions(p, c.exec ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(open_action(p), c.expected) << c.name;
  }
  // Folders normally carry execute bits too, where they mean permission to enter. The rule about
  // that bit must therefore not apply to them.
  EXPECT_EQ(open_action(root / "data" / "vault"), OpenAction::Launch);
}

TEST(PathOps, PosixTextRules) {
  using namespace path_ops;
  EXPECT_EQ(join({"/vault", "Jan Jansen", "Reports", "a.md"}), "/vault/Jan Jansen/Reports/a.md");
  // Empty parts add nothing and doubled slashes shrink to one, so a leading "/" in a later part
  // does not restart the path at the root.
  EXPECT_EQ(join({"/vault/", "/Files", "", "b.pdf"}), "/vault/Files/b.pdf");
  EXPECT_EQ(join({"/vault", "x", "..", "y"}), "/vault/y");
  EXPECT_EQ(join({}), ".");
  // "c" and ".." cancel each other, which leaves "a/b/" with its closing slash. This works on the
  // text alone; none of these folders need exist.
  EXPECT_EQ(normalize("a//b/./c/.."), "a/b/");
  EXPECT_EQ(normalize(""), ".");
  struct Case {
    const char* path;
    const char* dir;
    const char* base;
    const char* ext;
  };
  // A closing slash is ignored, so "/vault/a/" splits into "/vault" and "a". Only the last dot
  // starts an extension, and a dot at the very front starts none, which is why ".hidden" has an
  // empty one.
  const Case cases[] = {
      {"/vault/a/report.md", "/vault/a", "report.md", ".md"},
      {"/vault/a/", "/vault", "a", ""},
      {"report.tar.gz", ".", "report.tar.gz", ".gz"},
      {".hidden", ".", ".hidden", ""},
      {"/", "/", "", ""},
      {"/top", "/", "top", ""},
      {"", ".", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_ops::dirname(c.path), c.dir) << c.path;
    EXPECT_EQ(path_ops::basename(c.path), c.base) << c.path;
    EXPECT_EQ(extname(c.path), c.ext) << c.path;
  }
  EXPECT_EQ(path_ops::basename("/v/report.md", ".md"), "report");
  // The suffix is taken off only when something remains, so a file named just ".md" keeps its
  // name.
  EXPECT_EQ(path_ops::basename("/v/.md", ".md"), ".md");
  EXPECT_TRUE(is_absolute("/v"));
  EXPECT_FALSE(is_absolute("v/w"));
}

}  // namespace
