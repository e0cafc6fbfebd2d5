#pragma once
// What a check run in the window's page answered: its {ok, detail} object.

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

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

// A page script that stores the given web-storage entries (name to text)
// and reloads, so the app starts with them as a returning user's would.
inline std::string store_and_reload(const nlohmann::json& entries) {
  return "for (const [k, v] of Object.entries(" + entries.dump() + ")) localStorage.setItem(k, v);\n"
         "setTimeout(() => location.reload(), 0);\n"
         "return {ok: true, detail: ''};";
}

inline std::string read_text(const std::filesystem::path& p) {
  gchar* text = nullptr;
  std::string out;
  if (g_file_get_contents(p.c_str(), &text, nullptr, nullptr)) out = text;
  g_free(text);
  return out;
}

}  // namespace orvane::shell
