// write_export_file and read_export_file through the real dispatcher: the
// file round trip, the I/O error forms, the atomic replacement and the
// page's dialog grants.

#include <cerrno>
#include <chrono>
#include <future>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app.hpp"
#include "bridge/dispatcher.hpp"
#include "commands/export_files.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/vault/grants.hpp"
#include "support/temp_dir.hpp"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;
namespace fm = modules::frontmatter;
using nlohmann::json;
using test_support::read_file;
using test_support::write_file;

// Googletest builds a new fixture object for each test, so the app handle, and any grant or page
// state set on it, ends with the test that set it. The temporary folder is new each time as well,
// which lets tests count its entries.
class ExportFiles : public ::testing::Test {
 protected:
  void SetUp() override { commands::export_files::register_commands(table); }

  // Sends one command through the dispatcher and hands back its reply. The callback holds the
  // promise by reference, so this frame has to outlive it. The zero wait makes a late answer a
  // test failure, but get() still blocks until one comes, so a handler that never answers would
  // hang the test.
  bridge::Reply call(const std::string& name, json args) {
    std::promise<bridge::Reply> p;
    auto f = p.get_future();
    bridge::CommandMessage m{name, std::move(args), [&p](bridge::Reply r) { p.set_value(std::move(r)); }, app};
    // Both answer before dispatch returns.
    EXPECT_TRUE(bridge::dispatch_command(table, std::move(m)));
    EXPECT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::ready) << name;
    return f.get();
  }
  bridge::Reply write(const fs::path& p, const std::string& content) {
    return call("write_export_file", {{"path", p.string()}, {"content", content}});
  }
  bridge::Reply read(const fs::path& p) { return call("read_export_file", {{"path", p.string()}}); }

  // Gives "ok" or the error's type, and the whole error text when an object has no type, so a
  // mismatch shows what came back. It suits errors that are JSON objects: value() throws on a
  // plain string.
  static std::string type_of(const bridge::Reply& r) { return r.ok ? "ok" : r.value.value("type", r.value.dump()); }

  bridge::CommandTable table;
  AppHandle app;
  test_support::TempDir dir;
};

TEST_F(ExportFiles, WritesReplacesAndReadsBack) {
  const auto target = dir / "overview.html";
  auto r = write(target, "<p>first</p>");
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_TRUE(r.value.is_null());
  // The second write goes over the existing file and has characters of two and three bytes, so the
  // byte-for-byte comparison also covers text beyond ASCII.
  ASSERT_TRUE(write(target, "<p>ü — second</p>").ok);
  EXPECT_EQ(read_file(target), "<p>ü — second</p>");
  auto back = read(target);
  ASSERT_TRUE(back.ok) << back.value.dump();
  EXPECT_EQ(back.value, "<p>ü — second</p>");
  // Only the one file: no temporary sibling is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

TEST_F(ExportFiles, ErrorForms) {
  fs::create_directories(dir / "a-folder");
  // The byte 0xE9 is é in Latin-1, but in UTF-8 it opens a three-byte sequence. Here the file ends
  // right after it, so the text is not valid UTF-8.
  write_file(dir / "latin1.txt", "caf\xe9");
  const struct {
    const char* what;
    bool writing;
    fs::path path;
    const char* type;
  } cases[] = {
      {"write into a missing folder", true, dir / "missing" / "x.html", "FileNotFound"},
      {"write over a folder", true, dir / "a-folder", "FileReadError"},
      {"read a missing file", false, dir / "none.json", "FileNotFound"},
      {"read a folder", false, dir / "a-folder", "FileReadError"},
      {"read bytes that are not UTF-8", false, dir / "latin1.txt", "FileReadError"},
  };
  for (const auto& c : cases) {
    auto r = c.writing ? write(c.path, "x") : read(c.path);
    EXPECT_EQ(type_of(r), c.type) << c.what << ": " << r.value.dump();
    EXPECT_FALSE(r.value.value("message", "").empty()) << c.what;
  }
  // The failed write must not have made the missing parent folder on its way.
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(ExportFiles, AFailedWriteKeepsTheEarlierFile) {
  const auto target = dir / "library.json";
  ASSERT_TRUE(write(target, "{\"good\": true}").ok);
  // Puts the real operations back however the test ends, an early return from a failed ASSERT
  // included. The table is reached by reference and outlives this test, so later writes in the
  // process would otherwise fail too.
  struct Restore {
    ~Restore() { fm::detail::file_ops() = fm::detail::real_file_ops(); }
  } restore;
  // Behaves like write() on a full disk: -1 with errno set. The unary plus turns the lambda into a
  // plain function pointer.
  fm::detail::file_ops().write = +[](int, const void*, unsigned long) -> long {
    errno = ENOSPC;
    return -1;
  };
  auto r = write(target, std::string(1 << 16, 'x'));
  EXPECT_EQ(type_of(r), "FileReadError") << r.value.dump();
  EXPECT_EQ(read_file(target), "{\"good\": true}");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

TEST_F(ExportFiles, ThePageReachesOnlyWhatItsDialogsReturned) {
  modules::vault::serve_page(app);
  const auto saved = dir / "patient-overview.html";
  const auto picked = dir / "settings.json";
  const auto other = dir / "elsewhere.json";
  write_file(picked, "{}");
  write_file(other, "{}");

  // The refusals are checked before the grants, because a grant stays with the app for the rest of
  // the test.
  EXPECT_EQ(type_of(write(saved, "x")), "ValidationError");
  EXPECT_FALSE(fs::exists(saved));
  EXPECT_EQ(type_of(read(picked)), "ValidationError");

  modules::vault::grant_save_target(app, saved);
  modules::vault::grant_picked_file(app, picked);
  EXPECT_TRUE(write(saved, "x").ok);
  // The same place named another way is the same target.
  EXPECT_TRUE(write(dir / "." / "patient-overview.html", "y").ok);
  EXPECT_EQ(read_file(saved), "y");
  EXPECT_TRUE(read(picked).ok);

  // A save target is not a file to read, a picked file not one to write, and a
  // neighbour of either is neither.
  EXPECT_EQ(type_of(read(saved)), "ValidationError");
  EXPECT_EQ(type_of(write(picked, "x")), "ValidationError");
  EXPECT_EQ(type_of(write(other, "x")), "ValidationError");
  EXPECT_EQ(read_file(other), "{}");
  auto refused = read(other);
  EXPECT_EQ(refused.value.value("message", ""),
            "Refused `path`: '" + other.string() + "' is not a file you picked or dropped");
}

TEST_F(ExportFiles, ArgumentsAreRequired) {
  // The rows lack the content, lack the path, and give the path as a number. Each error is a plain
  // string, not an object with a type, so type_of is not used here.
  for (const json& args : {json{{"path", "x"}}, json{{"content", "x"}}, json{{"path", 1}, {"content", "x"}}}) {
    auto r = call("write_export_file", args);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.value.is_string() && r.value.get<std::string>().starts_with("invalid args")) << r.value.dump();
  }
}

}  // namespace
}  // namespace orvane::testing
