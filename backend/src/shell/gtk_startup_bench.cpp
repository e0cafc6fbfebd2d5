// The start-up benchmark mode of the real window: the time of first paint on
// standard output, and, for a page that names it, when the whole app is up.

#include <time.h>

#include <cstdint>
#include <cstdio>

#include "shell/gtk_shell.hpp"

namespace orvane::shell {

namespace {

std::int64_t realtime_ns() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

const char* kPainted =
    "const root = document.getElementById('root');\n"
    "while (root.childElementCount === 0) await new Promise(r => setTimeout(r, 1));\n"
    "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));\n"
    "return true;";

// Waits for the element the caller names, for ten seconds at most.
const char* kShown =
    "for (let i = 0; i < 10000 && !document.querySelector(selector); i++) await new Promise(r => setTimeout(r, 1));\n"
    "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));\n"
    "return document.querySelector(selector) !== null;";

// The line's name comes in as the callback's data.
void on_done(GObject* src, GAsyncResult* res, gpointer line) {
  std::int64_t now = realtime_ns();
  bool ok = false;
  if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, nullptr)) {
    ok = jsc_value_to_boolean(v);
    g_object_unref(v);
  }
  if (ok) std::printf("%s %lld\n", static_cast<const char*>(line), static_cast<long long>(now));
  std::fflush(stdout);
}

void on_bench_loaded(WebKitWebView* view, WebKitLoadEvent ev, gpointer ready_selector) {
  if (ev != WEBKIT_LOAD_COMMITTED) return;
  webkit_web_view_call_async_javascript_function(view, kPainted, -1, nullptr, nullptr, nullptr, nullptr, on_done,
                                                 const_cast<char*>("first-paint-realtime-ns"));
  if (!ready_selector) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "selector", g_variant_new_string(static_cast<const char*>(ready_selector)));
  webkit_web_view_call_async_javascript_function(view, kShown, -1, g_variant_builder_end(&args), nullptr, nullptr,
                                                 nullptr, on_done, const_cast<char*>("app-ready-realtime-ns"));
}

}  // namespace

void start_startup_bench(WebKitWebView* view, const char* ready_selector) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_bench_loaded), const_cast<char*>(ready_selector));
}

}  // namespace orvane::shell
