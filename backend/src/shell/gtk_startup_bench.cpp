// The start-up benchmark mode of the real window: the time of first paint on
// standard output.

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

void on_painted(GObject* src, GAsyncResult* res, gpointer) {
  std::int64_t now = realtime_ns();
  if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, nullptr))
    g_object_unref(v);
  std::printf("first-paint-realtime-ns %lld\n", static_cast<long long>(now));
  std::fflush(stdout);
}

void on_bench_loaded(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  if (ev != WEBKIT_LOAD_COMMITTED) return;
  webkit_web_view_call_async_javascript_function(view, kPainted, -1, nullptr, nullptr, nullptr, nullptr, on_painted,
                                                 nullptr);
}

}  // namespace

void start_startup_bench(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_bench_loaded), nullptr);
}

}  // namespace orvane::shell
