/*
 * Checks three decisions about the page, each as a table of inputs with the expected answer: which
 * facility operations a caller may use, which addresses the opener accepts, and what becomes of a
 * navigation request. The tests pass plain values to the decision functions and compare what comes
 * back, so no window or server is started. They share only one constant caller and can run in any
 * order. The loops use EXPECT and print the input, so one wrong row is named and the rows after it
 * still run.
 */
#include "bridge/permissions.hpp"

#include <gtest/gtest.h>

#include "shell/navigation.hpp"

using namespace orvane::bridge;
using namespace orvane::shell;

namespace {

// Leaves the third field at its default. The served caller below sets it, and that alone turns the
// restart from granted to refused.
const Caller kApp{"main", true};

TEST(Permissions, AllowListDecidesFacilityCalls) {
  struct Case {
    const char* op;
    bool allowed;
  };
  const Case cases[] = {
      // Every operation the interface uses.
      {"plugin:app|version", true},
      {"plugin:dialog|open", true},
      {"plugin:dialog|save", true},
      {"plugin:dialog|ask", true},
      {"plugin:dialog|confirm", true},
      {"plugin:dialog|message", true},
      {"plugin:event|listen", true},
      {"plugin:event|unlisten", true},
      {"plugin:opener|open_url", true},
      {"plugin:opener|open_path", true},
      {"plugin:opener|reveal_item_in_dir", true},
      {"plugin:path|join", true},
      {"plugin:updater|check", true},
      {"plugin:updater|download_and_install", true},
      {"plugin:process|restart", true},
      // A query is granted, its setter not.
      {"plugin:window|title", true},
      {"plugin:window|set_title", false},
      {"plugin:process|exit", false},
      // The page runs no programs at all.
      {"plugin:shell|execute", false},
      {"plugin:shell|open", false},
      {"plugin:shell|spawn", false},
      {"plugin:shell|kill", false},
      {"plugin:fs|read_file", false},
      {"plugin:app|version ", false},
      {"plugin:APP|version", false},
  };
  for (const auto& c : cases) EXPECT_EQ(facility_allowed(c.op, kApp), c.allowed) << c.op;
  // The page over `serve` gets the same, except a restart of the server under it.
  const Caller served{"main", true, true};
  // Derives the expected answer from the same table, so a new row is checked for both callers: for
  // the restart, true && false gives false. The string_view makes the comparison one of text, not
  // of pointers.
  for (const auto& c : cases)
    EXPECT_EQ(facility_allowed(c.op, served), c.allowed && std::string_view(c.op) != "plugin:process|restart") << c.op;
}

TEST(Permissions, OnlyTheMainWindowWithAppContentIsGranted) {
  EXPECT_FALSE(facility_allowed("plugin:app|version", Caller{"main", false}));
  // Content is true throughout, so the label alone causes the refusal. The match is exact: another
  // case, a prefix ("mai"), a longer name ("main2") and "*" all fail.
  for (const char* label : {"", "Main", "main2", "mai", "*", "other"})
    EXPECT_FALSE(facility_allowed("plugin:app|version", Caller{label, true})) << label;
  EXPECT_EQ(acl_refusal("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
}

TEST(Permissions, OpenerUrlScope) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://www.orvane.app/portal", true}, {"http://example.com", true},  {"mailto:dr@example.com", true},
      {"tel:+31201234567", true},              {"https://", true},            {"file:///etc/passwd", false},
      {"www.example.com", false},              {"example.com/path", false},   {"javascript:alert(1)", false},
      {" https://example.com", false},         {"HTTPS://example.com", false}, {"ftp://example.com", false},
      {"orvane://localhost/index.html", false}, {"", false},                  {"https:example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_url_allowed(c.url), c.allowed) << c.url;
}

TEST(Navigation, PageStaysOnTheAppOriginAndLinksGoToTheDefaultApp) {
  using N = Navigation;
  struct Case {
    NavigationRequest req;
    Navigation expected;
  };
  const Case cases[] = {
      {{"orvane://localhost/index.html"}, N::Allow},
      {{"orvane://localhost"}, N::Allow},
      {{"orvane://localhost.evil.example/"}, N::Cancel},
      {{"orvane://other/index.html"}, N::Cancel},
      {{"orvane://localhost/index.html", true, 1}, N::Cancel},  // no second window of the app
      {{"https://example.com/", false, 1}, N::HandOff},          // a plain click navigating away
      {{"https://example.com/", true, 1}, N::HandOff},           // "_blank" or Ctrl/Shift click
      {{"mailto:a@example.com", true, 1}, N::HandOff},
      {{"tel:123", false, 0}, N::HandOff},                       // not a mouse click (script, keyboard)
      {{"https://example.com/", true, 2}, N::Cancel},            // middle button: left alone
      {{"https://example.com/", true, 1, true}, N::Cancel},      // Alt or Meta held
      {{"file:///etc/passwd", false, 1}, N::Cancel},
      {{"about:blank", false, 0}, N::Cancel},
      {{"data:text/html,<p>x</p>", false, 1}, N::Cancel},
      {{"javascript:alert(1)", false, 1}, N::Cancel},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_navigation(c.req), c.expected) << c.req.uri;
}

}  // namespace
