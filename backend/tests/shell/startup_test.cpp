/*
 * Covers what happens between program start and the first answered command. The setup hook runs
 * the menu step and then the injected hooks in a fixed order, the context is built on a thread of
 * its own, and shared state is reachable through every copy of the app handle. The facilities are
 * then called through a bridge without a window, and the page's dialog arguments are parsed. Steps
 * that end or replace the process run as death tests, in a child process.
 */
#include "shell/startup.hpp"

#include <pthread.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/bridge.hpp"
#include "lib.hpp"
#include "modules/system_audio_state.hpp"
#include "platform/process_control.hpp"
#include "shell/facilities.hpp"

using namespace orvane;
using namespace orvane::shell;

namespace {

TEST(SetupHook, MenuThenSweepsThenRegistration) {
  // Every stub writes its name here, which makes the order itself the thing compared. The menu
  // step is passed last but has to run first.
  std::vector<std::string> order;
  StartupHooks hooks;
  hooks.cleanup_orphan_recordings = [&] { order.push_back("recordings"); };
  hooks.run_orphan_cleanup = [&](const AppHandle&) { order.push_back("orphans"); };
  hooks.spawn_ensure_registered = [&](AppHandle) { order.push_back("registration"); };
  AppHandle app;
  auto r = run_setup_hook(app, hooks, [&]() -> Status {
    order.push_back("menu");
    return {};
  });
  EXPECT_TRUE(r);
  EXPECT_EQ(order, (std::vector<std::string>{"menu", "recordings", "orphans", "registration"}));
}

TEST(SetupHook, EmptySlotsDoNothingAndAFailingMenuStopsEverything) {
  AppHandle app;
  // A default StartupHooks has no slot filled, so the setup hook must look at each one before
  // calling it.
  EXPECT_TRUE(run_setup_hook(app, StartupHooks{}, [] { return Status{}; }));

  // One flag serves all three hooks: whichever of them ran after the failed menu would set it.
  bool swept = false;
  StartupHooks hooks;
  hooks.cleanup_orphan_recordings = [&] { swept = true; };
  hooks.run_orphan_cleanup = [&](const AppHandle&) { swept = true; };
  hooks.spawn_ensure_registered = [&](AppHandle) { swept = true; };
  auto r = run_setup_hook(app, hooks, [] { return Status(fail(OrvaneError::internal("no menu bar"))); });
  ASSERT_FALSE(r);
  EXPECT_FALSE(swept);
  EXPECT_EQ(setup_failure_text(r.error()),
            "Failed to setup app: error encountered during setup hook: Internal error: no menu bar");
}

TEST(Context, BuiltOnItsOwnThreadWithAnEightMebibyteStack) {
  std::thread::id caller = std::this_thread::get_id(), worker;
  std::size_t stack = 0;
  char name[32] = {};
  // The routine writes to locals of this test by reference from the other thread. They are read
  // only after the call has returned, when the routine has finished.
  AppContext ctx = build_context_on_thread([&] {
    worker = std::this_thread::get_id();
    pthread_attr_t attr;
    // Asks for the attributes of the running thread, not for the defaults. The call may allocate
    // memory within attr, which is why attr is destroyed afterwards.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    return build_context();
  });
  EXPECT_NE(worker, caller);
  // At least, not equal: the system may round a stack size up.
  EXPECT_GE(stack, kContextStackSize);
  // Linux limits a thread name to 15 characters and a NUL; this one takes 14.
  EXPECT_STREQ(name, "context-create");
  ASSERT_NE(ctx.index_page, nullptr);
  EXPECT_EQ(ctx.content_security_policy, content_security_policy());
}

TEST(ContextDeathTest, FailingRoutineEndsTheProcessWithStatus101) {
  // In this style the child starts the test binary afresh and runs only this test, rather than
  // going on from a bare fork. That matters because the code under test starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Both parts are checked: the exit status, and the message on standard error. An exception that
  // left the thread uncaught would abort with a signal instead of status 101.
  EXPECT_EXIT(build_context_on_thread([]() -> AppContext { throw std::bad_alloc(); }),
              ::testing::ExitedWithCode(101), "generated context panicked during creation");
}

TEST(ManagedState, SystemAudioSlotExistsFromTheStartWithNoCapture) {
  AppHandle app = make_app_handle();
  auto audio = app.managed<SystemAudioState>();
  ASSERT_NE(audio, nullptr);
  // capture belongs to this mutex, so even this plain look at it takes the lock.
  std::lock_guard lock(audio->mu);
  EXPECT_FALSE(audio->capture.has_value());
  // Copies of the handle reach the same slot.
  AppHandle copy = app;
  // Compares pointers, not contents: two separate empty slots would look alike but would not share
  // a later capture. The line after it shows that a bare AppHandle has no slot; make_app_handle is
  // what adds it.
  EXPECT_EQ(copy.managed<SystemAudioState>(), audio);
  EXPECT_EQ(AppHandle().managed<SystemAudioState>(), nullptr);
}

// Facilities without a window, as under `orvane serve`.
struct Headless : ::testing::Test {
  // table and app stand before b because members are initialised in the order of declaration and b
  // is built from both.
  bridge::CommandTable table;
  AppHandle app;
  bridge::Bridge b{table, app};
  void SetUp() override {
    // The fixture never creates this folder, so the path checks have no files of its own to
    // accept.
    app.state().data_dir_override = std::filesystem::temp_directory_path() / "orvane-headless-none";
    add_shell_facilities(b, nullptr);
  }
  bridge::Reply call(const std::string& name, json args) {
    // Turns the callback into a plain return value. The callback holds p by reference, so the
    // function must not return before get() has the reply; a command that never answers would hang
    // the test here.
    std::promise<bridge::Reply> p;
    b.call(bridge::Caller{"main", true}, name, std::move(args), [&p](bridge::Reply r) { p.set_value(std::move(r)); });
    return p.get_future().get();
  }
};

TEST_F(Headless, FacilityAnswersAndRefusals) {
  struct Case {
    const char* op;
    json args;
    bool ok;
    json value;
  };
  // Each refusal is compared to the letter, since the page receives exactly this text. The opener
  // rows are refused on their arguments, before anything is opened. "plugin:process|exit" shows
  // the answer for a name that is not permitted at all.
  const Case cases[] = {
      {"plugin:dialog|open", {{"options", {{"directory", true}}}}, false, kNoWindowText},
      {"plugin:dialog|ask", {{"message", "Sure?"}}, false, kNoWindowText},
      {"plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, false, "Not allowed to open url file:///etc/passwd"},
      {"plugin:opener|open_url", json::object(), false,
       "Validation error: invalid args `url` for command `plugin:opener|open_url`: a text is required"},
      {"plugin:opener|open_path", {{"path", "/etc/passwd"}}, false,
       "Validation error: Path is outside the vault and the app data folder: /etc/passwd"},
      {"plugin:opener|reveal_item_in_dir", {{"paths", {"/etc/passwd"}}}, false,
       "Validation error: Path is outside the vault and the app data folder: /etc/passwd"},
      {"plugin:path|join", {{"paths", {"/vault", "Jan", "a.md"}}}, true, "/vault/Jan/a.md"},
      {"plugin:path|join", {{"paths", "/vault"}}, false,
       "invalid args `paths` for command `plugin:path|join`: a list of texts is required"},
      {"plugin:path|basename", {{"path", "/v/a.md"}, {"ext", ".md"}}, true, "a"},
      {"plugin:process|exit", json::object(), false, "Command plugin:process|exit not allowed by ACL"},
  };
  for (const auto& c : cases) {
    auto r = call(c.op, c.args);
    EXPECT_EQ(r.ok, c.ok) << c.op << " " << r.value;
    EXPECT_EQ(r.value, c.value) << c.op;
  }
}

TEST(DialogOptions, ReadFromThePagesArguments) {
  auto o = file_dialog_options(json::parse(R"({"options": {"title": "Kies vault", "directory": true,
      "defaultPath": "/home/u/export.json", "filters": [{"name": "JSON", "extensions": ["json"]}]}})"));
  ASSERT_TRUE(o);
  EXPECT_EQ(o->title, "Kies vault");
  EXPECT_TRUE(o->directory);
  EXPECT_FALSE(o->multiple);
  EXPECT_EQ(o->default_path, "/home/u/export.json");
  ASSERT_EQ(o->filters.size(), 1u);
  EXPECT_EQ(o->filters[0].extensions, std::vector<std::string>{"json"});
  // Leaving out "options" is fine and gives the defaults, but a value of the wrong type, such as
  // 3, is an error.
  EXPECT_TRUE(file_dialog_options(json::object()));
  EXPECT_FALSE(file_dialog_options(json{{"options", 3}}));

  auto m = message_dialog_options(json{{"message", "Delete?"}, {"kind", "warning"}, {"okLabel", "Delete"}});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, MessageKind::Warning);
  EXPECT_EQ(m->ok_label, "Delete");
  // The message is the one field a message dialog cannot do without; title, kind and label are
  // optional.
  EXPECT_FALSE(message_dialog_options(json{{"title", "no message"}}));
}

}  // namespace

namespace {

TEST(RestartDeathTest, StartsTheSameProgramAgainWithItsArguments) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The restarted test binary lists no tests and ends with 0; without the
  // restart the child would end with 7.
  auto restart = [] {
    // The filter "-*" excludes every test, so the restarted binary has nothing to run and ends
    // with 0. Without it the new process would run the whole suite, this test included.
    char prog[] = "orvane_tests", filter[] = "--gtest_filter=-*";
    char* argv[] = {prog, filter, nullptr};
    // Has to come before the restart, which takes its arguments from what was remembered here.
    platform::remember_command_line(2, argv);
    (void)platform::restart_process();
    // Reached only if the restart returned, which means that it failed.
    std::exit(7);
  };
  EXPECT_EXIT(restart(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
