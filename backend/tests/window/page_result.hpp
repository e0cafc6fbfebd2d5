#pragma once
// What a check run in the window's page answered: its {ok, detail} object.

#include <webkit2/webkit2.h>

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

}  // namespace orvane::shell
