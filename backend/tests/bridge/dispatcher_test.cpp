/*
 * Tests how a command call travels from its name and JSON arguments to a reply. Most tests
 * register small commands in a table, send calls through a bridge or straight to the dispatcher,
 * and compare the reply with exact text. A counter raised inside the bodies tells a call refused
 * beforehand from one whose body ran and failed. The path tests add grants to the app handle
 * between calls, since what the page may name depends on them. The last test leaves the table
 * empty and exercises the bridge's own facilities behind the access list.
 */
#include "bridge/dispatcher.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/bridge.hpp"
#include "modules/vault/grants.hpp"
#include "support/temp_dir.hpp"

using namespace orvane;
using namespace orvane::bridge;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The registered bodies capture this object's address, so a Fixture has to stay where it was built
// while its table is in use; the atomic member already rules out copying it.
struct Fixture {
  CommandTable table;
  // Atomic because async bodies need not run on the test's thread. A body raises it before
  // producing its result, so once the reply has arrived the count is settled.
  std::atomic<int> body_runs{0};

  Fixture() {
    // The binders after the body line up with its parameters in order: the handle comes from the
    // app, patientName is required and the vault is optional. The body echoes what it received,
    // with "<default>" marking an absent vault.
    table.async(
        "get_cases",
        [this](AppHandle, std::string patient, std::optional<std::string> vault) -> Result<json> {
          ++body_runs;
          return json{{"patient", patient}, {"vault", vault.value_or("<default>")}};
        },
        app_handle, Arg<std::string>{"patientName"}, vault_path);
    // Three required parameters of different JSON types, so a test can spoil one at a time. The
    // flag doubles as a switch: false passes argument reading and then fails inside the body.
    table.async(
        "typed",
        [this](bool b, std::uint16_t n, std::vector<std::string> list) -> Status {
          ++body_runs;
          if (!b) return fail(OrvaneError::validation("flag off"));
          (void)n;
          (void)list;
          return {};
        },
        Arg<bool>{"flag"}, Arg<std::uint16_t>{"count"}, Arg<std::vector<std::string>>{"items"});
    table.async("cloud_status", [this]() -> Result<std::string> {
      ++body_runs;
      return std::string("ok");
    });
    // The sync counterpart. It fails with the path it was handed, so the error's message proves
    // which argument reached the body.
    table.sync("read_export_file", [](CheckedPath path) -> Result<std::string> {
      return fail(OrvaneError::file_not_found(path.text()));
    }, PathArg{"path", PathKind::GrantedFile});
    // Kinds joined with | are alternatives: the source may be a granted file or a temporary
    // recording. A missing destination shows up as "-" in the answer.
    table.async(
        "copy",
        [this](CheckedPath from, std::optional<CheckedPath> to) -> Result<std::string> {
          ++body_runs;
          return from.text() + " -> " + (to ? to->text() : "-");
        },
        PathArg{"sourcePath", PathKind::GrantedFile | PathKind::TempRecording},
        OptPathArg{"destPath", PathKind::SaveTarget});
  }
  AppHandle app;

  // Sends one call and waits for its answer.
  std::optional<Reply> call(std::string name, json args) {
    std::promise<Reply> p;
    auto f = p.get_future();
    // A new bridge for each call, so only the table and the app handle carry anything over from
    // one call to the next, grants included.
    Bridge b(table, app);
    bool answered_now = false;
    b.call(Caller{"main", true}, std::move(name), std::move(args), [&](Reply r) {
      answered_now = true;
      p.set_value(std::move(r));
    });
    // The wait is bounded so that a lost reply becomes an empty optional, which the callers'
    // assertions report, instead of a hung test run.
    if (f.wait_for(5s) != std::future_status::ready) return std::nullopt;
    return f.get();
  }
};

}  // namespace

TEST(Dispatcher, NameMatchIsExact) {
  Fixture fx;
  // Near misses of one registered name: a missing letter, a capital, a trailing space and nothing
  // at all. The arguments stay valid for get_cases throughout, so the name alone decides the
  // outcome.
  struct Case {
    const char* name;
    bool found;
  } cases[] = {{"get_cases", true}, {"get_case", false}, {"Get_cases", false}, {"get_cases ", false}, {"", false}};
  for (const auto& c : cases) {
    auto r = fx.call(c.name, {{"patientName", "Jan"}});
    ASSERT_TRUE(r) << c.name;
    if (c.found) {
      EXPECT_TRUE(r->ok) << c.name;
    } else {
      EXPECT_FALSE(r->ok);
      // The name is quoted back untouched and the reply is a plain string, not an error object.
      // For the empty name that leaves two spaces in a row: "Command  not found".
      EXPECT_EQ(r->value, json(std::string("Command ") + c.name + " not found"));
    }
  }
}

TEST(Dispatcher, ArgumentRules) {
  struct Case {
    const char* name;
    json args;
    bool ok;
    // The count of 70000 exceeds the 65535 a uint16 can hold, and that case leaves the text
    // unchecked. Arguments that are no object at all are reported like an empty object, as a
    // missing key.
    const char* rejection;  // exact text for rejections before the body; null when not checked
  } cases[] = {
      {"get_cases", json::object(), false,
       "invalid args `patientName` for command `get_cases`: command get_cases missing required key patientName"},
      {"get_cases", {{"patientName", 5}}, false,
       "invalid args `patientName` for command `get_cases`: invalid type: integer, expected a string"},
      {"get_cases", {{"patientName", nullptr}}, false,
       "invalid args `patientName` for command `get_cases`: invalid type: null, expected a string"},
      {"get_cases", {{"patientName", "Jan"}, {"vaultPath", 3}}, false,
       "invalid args `vaultPath` for command `get_cases`: invalid type: integer, expected a string"},
      // The first failing parameter is reported; later ones are not examined.
      {"typed", {{"flag", "yes"}, {"count", -1}}, false,
       "invalid args `flag` for command `typed`: invalid type: string, expected a boolean"},
      {"typed", {{"flag", true}, {"count", 70000}, {"items", json::array()}}, false, nullptr},
      {"typed", {{"flag", true}, {"count", 1}, {"items", {"a", 2}}}, false,
       "invalid args `items` for command `typed`: invalid type: integer, expected a string"},
      {"get_cases", "not an object", false,
       "invalid args `patientName` for command `get_cases`: command get_cases missing required key patientName"},
  };
  for (const auto& c : cases) {
    // A new fixture per case starts the counter at zero, so one body that ran by mistake cannot
    // blur the cases after it.
    Fixture fx;
    auto r = fx.call(c.name, c.args);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ok, c.ok) << c.args;
    if (c.rejection) {
      EXPECT_EQ(r->value, json(c.rejection));
    }
    EXPECT_EQ(fx.body_runs, 0) << "the body must not run: " << c.args;
  }
}

TEST(Dispatcher, OptionalAndUnknownKeys) {
  Fixture fx;
  // An explicit null must act like an absent key, while "/v" has to arrive unchanged. The extra
  // key, which the command never declared, must not cause a refusal.
  for (json vault : {json(nullptr), json("/v")}) {
    auto r = fx.call("get_cases", {{"patientName", "Jan"}, {"vaultPath", vault}, {"extra", {1, 2}}});
    ASSERT_TRUE(r && r->ok);
    EXPECT_EQ(r->value["vault"], vault.is_null() ? "<default>" : "/v");
  }
  auto absent = fx.call("get_cases", {{"patientName", "Jan"}});
  EXPECT_EQ(absent->value["vault"], "<default>");
  // A parameterless command ignores whatever it is sent.
  auto with = fx.call("cloud_status", {{"anything", 1}});
  // Null instead of an object is accepted here because no parameter has to be looked up in it.
  auto without = fx.call("cloud_status", nullptr);
  ASSERT_TRUE(with && without);
  EXPECT_EQ(with->value, without->value);
}

// A path taken as plain text would reach its body unchecked: such a command
// is not registered at all.
TEST(Dispatcher, PathArgumentsAreDeclaredWithTheirKinds) {
  CommandTable t;
  auto body = [](std::string) { return 0; };
  // Both the required and the optional form must throw for each of these keys, which makes six
  // refused registrations.
  for (const char* key : {"path", "sourcePath", "vaultPath"}) {
    EXPECT_THROW(t.async(std::string("plain_") + key, body, Arg<std::string>{key}), std::logic_error) << key;
    EXPECT_THROW(t.async(std::string("opt_") + key, [](std::optional<std::string>) { return 0; },
                         Opt<std::string>{key}),
                 std::logic_error)
        << key;
  }
  // Wrapping the argument in Stored is what lets a plain string keep a path-like key; the
  // unwrapped optional form is refused in the loop above.
  EXPECT_NO_THROW(t.async("kept", [](std::optional<std::string>) { return 0; },
                          Stored<Opt<std::string>>{{"reportPath"}}));
  // A list of strings is accepted under a key ending in Path, so the refusal concerns single text
  // values.
  EXPECT_NO_THROW(t.async("names", [](std::vector<std::string>) { return 0; },
                          Arg<std::vector<std::string>>{"departmentPath"}));
  EXPECT_NO_THROW(t.async("file", body, Arg<std::string>{"filename"}));
  // Only the three accepted commands count, so a registration that threw must leave no entry
  // behind.
  EXPECT_EQ(t.size(), 3u);
}

// For the page, a path of another kind is refused before the body runs;
// callers that are not the page are held to nothing here.
TEST(Dispatcher, PathsOfThePageAreCheckedBeforeTheBody) {
  orvane::test_support::TempDir dir;
  const auto picked = dir / "picked.txt", other = dir / "other.txt";
  orvane::test_support::write_file(picked, "p");
  orvane::test_support::write_file(other, "o");
  Fixture fx;
  auto copy = [&](const fs::path& from, json to) {
    return fx.call("copy", {{"sourcePath", from.string()}, {"destPath", std::move(to)}});
  };
  // Nothing has been granted yet and the app is not serving the page, so the same file that is
  // refused below still goes through.
  EXPECT_TRUE(copy(other, nullptr)->ok);
  modules::vault::serve_page(fx.app);
  modules::vault::grant_picked_file(fx.app, picked);
  // The call before serve_page already ran the body once; resetting lets the count below start
  // level with runs.
  fx.body_runs = 0;
  struct Case {
    fs::path from;
    json to;
    const char* refusal;  // nullptr: the body runs
  } cases[] = {
      {picked, nullptr, nullptr},
      {other, nullptr, "Refused `sourcePath`: '{}' is not a file you picked or dropped or a temporary recording of "
                       "this app"},
      {picked, (dir / "out.txt").string(), "Refused `destPath`: '{}' is not a place you chose in the save dialog"},
  };
  // Expected number of body runs so far. Only the first case adds one, so the counter must read 1
  // after each of the three cases.
  int runs = 0;
  for (const auto& c : cases) {
    auto r = copy(c.from, c.to);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ok, c.refusal == nullptr) << r->value;
    if (c.refusal) {
      std::string text = c.refusal;
      // The refusal names the offending path: the destination when the case gives one, otherwise
      // the source. In the third case the source is granted, so checking gets as far as destPath.
      text.replace(text.find("{}"), 2, c.to.is_string() ? c.to.get<std::string>() : c.from.string());
      EXPECT_EQ(r->value.value("type", ""), "ValidationError");
      EXPECT_EQ(r->value.value("message", ""), text);
    } else {
      ++runs;
    }
    EXPECT_EQ(fx.body_runs, runs);
  }
  // Granting the very destination refused in the third case makes the same call succeed, so the
  // missing grant was the only obstacle.
  modules::vault::grant_save_target(fx.app, dir / "out.txt");
  EXPECT_TRUE(copy(picked, (dir / "out.txt").string())->ok);
}

TEST(Dispatcher, BodyResults) {
  Fixture fx;
  auto r = fx.call("typed", {{"flag", false}, {"count", 1}, {"items", {"a"}}});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->ok);
  // An error from a body arrives as an object with type and message, unlike the plain string for
  // unreadable arguments. The serialized text is compared, so key order matters too.
  EXPECT_EQ(json_text(r->value), R"({"message":"flag off","type":"ValidationError"})");
  auto ok = fx.call("typed", {{"flag", true}, {"count", 1}, {"items", {"a"}}});
  EXPECT_TRUE(ok->ok);
  EXPECT_TRUE(ok->value.is_null()) << "a body returning nothing resolves with null";
}

TEST(Dispatcher, SyncCommandAnsweredBeforeDispatchReturns) {
  Fixture fx;
  bool answered = false;
  // Starts out as a success, so the failure expected below can only come from the callback having
  // replaced it.
  Reply reply{true, nullptr};
  CommandMessage m{"read_export_file", {{"path", "/nope"}}, [&](Reply r) {
                     answered = true;
                     reply = std::move(r);
                   },
                   AppHandle{}};
  // Calls the dispatcher directly, without a promise to wait on: the flag is read right after the
  // return, which holds only if a sync command answers within the call.
  ASSERT_TRUE(dispatch_command(fx.table, std::move(m)));
  EXPECT_TRUE(answered);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(json_text(reply.value), R"({"message":"/nope","type":"FileNotFound"})");
}

TEST(Dispatcher, AsyncCallsAnsweredInFinishingOrder) {
  // The first call's body runs until the second call has been answered; were
  // dispatch to wait for a body, the first would be answered first.
  struct State {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex mu;
    std::vector<std::string> order;
    std::promise<void> first, both;
  };
  // Shared ownership, because the held body and the callbacks run on their own schedule and may
  // still need the state after a failed assertion has ended the test.
  auto st = std::make_shared<State>();
  CommandTable table;
  table.async("held", [st]() -> Result<std::string> {
    st->released.wait_for(30s);  // a stall bound, not a measure
    return std::string("held");
  });
  table.async("quick", []() -> Result<std::string> { return std::string("quick"); });
  auto note = [st](Reply r) {
    // The two replies may come from different threads, so the lock guards the list and its size.
    // As the list only grows, sizes 1 and 2 each occur once and neither promise is set twice.
    std::lock_guard lock(st->mu);
    st->order.push_back(r.value.get<std::string>());
    if (st->order.size() == 1) st->first.set_value();
    if (st->order.size() == 2) st->both.set_value();
  };
  ASSERT_TRUE(dispatch_command(table, CommandMessage{"held", json::object(), note, AppHandle{}}));
  ASSERT_TRUE(dispatch_command(table, CommandMessage{"quick", json::object(), note, AppHandle{}}));
  // The result is kept and asserted only after the release. Asserting first would leave the held
  // body waiting out its full bound whenever the quick reply failed to come.
  const bool answered = st->first.get_future().wait_for(30s) == std::future_status::ready;
  st->release.set_value();
  ASSERT_TRUE(answered);
  ASSERT_EQ(st->both.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(st->order, (std::vector<std::string>{"quick", "held"}));
}

TEST(Facilities, AclDecidesBeforeTheFacility) {
  // No commands are registered, so the successful answers can come only from the facilities added
  // to the bridge.
  CommandTable table;
  Bridge b(table, AppHandle{});
  add_app_facilities(b);
  // The version request appears three times: it succeeds for main with true, and is refused when
  // either the label or the flag differs, so both parts of the caller count. The expected version
  // is a literal and must be changed along with the one the app reports.
  struct Case {
    const char* name;
    Caller caller;
    bool ok;
    json value;
  } cases[] = {
      {"plugin:app|version", {"main", true}, true, "0.3.11"},
      {"plugin:app|name", {"main", true}, true, "Orvane Vault"},
      {"plugin:window|set_title", {"main", true}, false, "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:process|exit", {"main", true}, false, "Command plugin:process|exit not allowed by ACL"},
      {"plugin:app|version", {"other", true}, false, "Command plugin:app|version not allowed by ACL"},
      {"plugin:app|version", {"main", false}, false, "Command plugin:app|version not allowed by ACL"},
  };
  for (const auto& c : cases) {
    std::optional<Reply> got;
    // The reply is checked straight after the call with no waiting, so facilities and refusals
    // alike must answer before call returns.
    b.call(c.caller, c.name, json::object(), [&](Reply r) { got = std::move(r); });
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->ok, c.ok) << c.name;
    EXPECT_EQ(got->value, c.value) << c.name;
  }
}
