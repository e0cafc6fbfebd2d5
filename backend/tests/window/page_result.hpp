#pragma once
// What a check run in the window's page answered: its {ok, detail} object.

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/navigation.hpp"

namespace orvane::shell {

struct PageResult {
  bool ok = false;
  std::string detail;
};

inline PageResult page_result(WebKitWebView* view, GAsyncResult* res) {
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(view, res, &err);
  if (!v) {
    PageResult failed{false, err ? err->message : "no result"};
    g_clear_error(&err);
    return failed;
  }
  gchar* text = jsc_value_to_json(v, 0);
  auto j = nlohmann::json::parse(text ? text : "", nullptr, false);
  g_free(text);
  g_object_unref(v);
  if (!j.is_object()) return {false, "not an object"};
  return {j.value("ok", false), j.value("detail", "")};
}

// The tally of a window test's checks, one PASS or FAIL line each.
struct Checks {
  int failed = 0;

  void say(bool ok, const std::string& what, const std::string& detail = "") {
    if (!ok) ++failed;
    std::printf("%s %s%s%s\n", ok ? "PASS" : "FAIL", what.c_str(), ok || detail.empty() ? "" : ": ", ok ? "" : detail.c_str());
    std::fflush(stdout);
  }

  // The window's loop does not return: the test ends the process with its verdict.
  [[noreturn]] void finish(const char* name) {
    std::printf("%s: %d failed\n", name, failed);
    std::fflush(stdout);
    std::_Exit(failed ? 1 : 0);
  }
};

// What a page script needs to act as the user: wait for a state, find an
// enabled button by its text, tell what the page showed when a step failed.
inline constexpr const char* kUserSteps =
    "const wait = async (f, what, ms = 30000) => { const until = Date.now() + ms;\n"
    "  for (;;) { const v = f(); if (v) return v; if (Date.now() > until) throw new Error('no ' + what);\n"
    "    await new Promise(r => setTimeout(r, 100)); } };\n"
    "const button = (name) => [...document.querySelectorAll('button')].find(b => b.textContent.trim() === name && !b.disabled);\n"
    "const failure = (e) => ({ok: false, detail: String(e) + ' | shown: ' + [...document.querySelectorAll('[role=alert], [role=status]')]\n"
    "  .map(x => x.textContent.trim()).filter(Boolean).join(' / ') + ' | buttons: ' +\n"
    "  [...document.querySelectorAll('main button')].map(b => b.textContent.trim() + (b.disabled ? '(off)' : '')).filter(Boolean).join(', ')});\n";

// A page script of the user's `steps`, with `kUserSteps` and the test's own
// `helpers` in scope; a step that throws is reported through `failure`.
inline std::string user_script(const std::string& steps, const char* helpers = "") {
  return std::string(kUserSteps) + helpers + "try {\n" + steps + "} catch (e) { return failure(e); }";
}

// A page script that stores the given web-storage entries (name to text)
// and reloads, so the app starts with them as a returning user's would.
inline std::string store_and_reload(const nlohmann::json& entries) {
  return "for (const [k, v] of Object.entries(" + entries.dump() + ")) localStorage.setItem(k, v);\n"
         "setTimeout(() => location.reload(), 0);\n"
         "return {ok: true, detail: ''};";
}

// A window test run as a returning user meets the app: the first load of the
// app's page runs `settings` (a store_and_reload script), the reloaded page
// gets `begin`; a run that outlasts its limit fails.
struct ReturningUser {
  Checks* checks = nullptr;
  const char* name = "";   // the verdict line's, "recorder-test"
  const char* title = "";  // the timeout's, "the recorder test"
  std::string settings;
  std::function<void(WebKitWebView*)> begin;
  int loads = 0;
};

namespace returning_user {

inline void on_settings(GObject* src, GAsyncResult* res, gpointer data) {
  auto& u = *static_cast<ReturningUser*>(data);
  auto [ok, detail] = page_result(WEBKIT_WEB_VIEW(src), res);
  if (ok) return;
  u.checks->say(false, "the page took the test's settings", detail);
  u.checks->finish(u.name);
}

inline void on_load(WebKitWebView* view, WebKitLoadEvent ev, gpointer data) {
  auto& u = *static_cast<ReturningUser*>(data);
  if (ev != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !is_app_uri(uri)) return;
  if (++u.loads == 1)
    webkit_web_view_call_async_javascript_function(view, u.settings.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_settings, data);
  else if (u.loads == 2)
    u.begin(view);
}

inline gboolean on_timeout(gpointer data) {
  auto& u = *static_cast<ReturningUser*>(data);
  u.checks->say(false, std::string(u.title) + " finished in time");
  u.checks->finish(u.name);
}

}  // namespace returning_user

inline void start_as_returning_user(WebKitWebView* view, ReturningUser& user, guint limit_seconds) {
  g_signal_connect(view, "load-changed", G_CALLBACK(returning_user::on_load), &user);
  g_timeout_add_seconds(limit_seconds, returning_user::on_timeout, &user);
}

inline std::string read_text(const std::filesystem::path& p) {
  gchar* text = nullptr;
  std::string out;
  if (g_file_get_contents(p.c_str(), &text, nullptr, nullptr)) out = text;
  g_free(text);
  return out;
}

}  // namespace orvane::shell
