/*
 * Opens the app window around a WebKitGTK view and links the page in it to the back end. Assets,
 * uploads and commands come in through the app's own scheme and a script message handler; replies
 * and events go back to the page on the main thread, whichever thread made them. Navigation,
 * permissions, the context menu and file drags are each decided in a signal handler, most of which
 * share the one Window. window_main sets up the bridge first, then GTK, and leaves making the
 * window and running the setup hook to the first turn of the main loop.
 */
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bounded_json.hpp"
#include "modules/vault/grants.hpp"
#include "orvane_config.hpp"
#include "platform/opener.hpp"
#include "shell/assets.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/gtk_upload.hpp"
#include "shell/navigation.hpp"
#include "shell/window_events.hpp"

namespace orvane::shell {

extern const unsigned char kWindowIcon[];
extern const std::size_t kWindowIconSize;

namespace {

using bridge::Reply;

// ---- assets through the app's own scheme -------------------------------

bool showing_app_page(const Window& w);

// Serves the embedded interface build, and passes uploads on to receive_upload. An asset that is
// not found or cannot be decompressed is answered with 404.
void serve_asset(WebKitURISchemeRequest* req, gpointer data) {
  auto* w = static_cast<Window*>(data);
  std::string path = webkit_uri_scheme_request_get_path(req);
  const char* method = webkit_uri_scheme_request_get_http_method(req);
  // Uploads come from the app's own page only, as its commands do.
  if (path == "/upload" && method && std::string_view(method) == "POST" && showing_app_page(*w))
    return receive_upload(req, w->app);
  if (path.empty() || path == "/") path = "/index.html";
  const EmbeddedAsset* asset = find_asset(path);
  std::optional<std::string> body = asset ? decompress(*asset) : std::nullopt;
  // Status and type are settled while body still tells whether the asset was found; below, the
  // error text fills it.
  int status = body ? 200 : 404;
  std::string mime = body ? asset->mime : "text/plain";
  if (!body) body = "Not found: " + path;
  GBytes* bytes = g_bytes_new(body->data(), body->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
  webkit_uri_scheme_response_set_status(resp, status, nullptr);
  webkit_uri_scheme_response_set_content_type(resp, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Sent with the 404 as well, so no answer from here goes without the policy.
  soup_message_headers_append(headers, "Content-Security-Policy", w->context.content_security_policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The headers replace the response's own type, so it is given here too.
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  webkit_uri_scheme_response_set_http_headers(resp, headers);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- the window transport ----------------------------------------------

bool showing_app_page(const Window& w) {
  // The view has no address before its first load, which counts as not the app's page.
  const char* uri = webkit_web_view_get_uri(w.view);
  return uri && is_app_uri(uri);
}

// An answer on its way to the main thread. It holds one reference to the reply and one to the
// script context, both taken in on_message and dropped in deliver_reply.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  Reply answer;
};

// Answers arrive from worker threads; the reply object belongs to the main thread.
gboolean deliver_reply(gpointer data) {
  std::unique_ptr<PendingReply> p(static_cast<PendingReply*>(data));
  // The text of {"ok", "value"}, with the value's text as it stands.
  std::string wire = p->answer.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)";
  // The value is already JSON text and is spliced in without parsing: a successful [1,2] gives
  // {"ok":true,"value":[1,2]}.
  wire += reply_text(std::move(p->answer));
  wire += '}';
  JSCValue* v = jsc_value_new_from_json(p->js, wire.c_str());
  webkit_script_message_reply_return_value(p->reply, v);
  g_object_unref(v);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->js);
  // Removes the source after one run, as the data is freed by then.
  return G_SOURCE_REMOVE;
}

// Takes one call from the page and hands it to the bridge. Returning TRUE tells WebKit that the
// reply is dealt with here, be it now or later. A malformed call is answered as an error at once;
// a command's own failure comes back as a normal reply with ok false.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!showing_app_page(*w)) {
    webkit_script_message_reply_return_error_message(reply, "The command bridge serves only the app's own page");
    return TRUE;
  }
  gchar* text = jsc_value_to_json(value, 0);
  // Only a view into text, so text is freed after the parse.
  std::string_view body = text ? text : "";
  // Too deep a call is refused as one that is not JSON.
  nlohmann::json msg = bounded_json::parse(body).value_or(nlohmann::json());
  g_free(text);
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "A call needs {cmd, args}");
    return TRUE;
  }
  nlohmann::json args = msg.value("args", nlohmann::json::object());
  // Missing and null args both reach the command as an empty object.
  if (args.is_null()) args = nlohmann::json::object();
  // The reply outlives this handler, so it and the context that builds its value are kept until
  // deliver_reply.
  webkit_script_message_reply_ref(reply);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  w->bridge->call(bridge::Caller{"main", true}, msg["cmd"].get<std::string>(), std::move(args), [reply, js](Reply r) {
    // Queued for the main loop when called from a worker. Called on the main thread, it may
    // deliver before the bridge's call returns.
    g_main_context_invoke(nullptr, deliver_reply, new PendingReply{reply, js, std::move(r)});
  });
  return TRUE;
}

// A script on its way to the main thread, freed by deliver_event.
struct PendingEvent {
  Window* w;
  std::string script;
};

// Checks the page at delivery, not when the event was sent, since the view may have moved
// elsewhere in between; the event is then dropped.
gboolean deliver_event(gpointer data) {
  std::unique_ptr<PendingEvent> e(static_cast<PendingEvent*>(data));
  if (showing_app_page(*e->w))
    webkit_web_view_evaluate_javascript(e->w->view, e->script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

// The subscription keeps a reference to the window for good, so w has to live as long as events
// can come.
void forward_events(Window& w) {
  w.app.events().subscribe([&w](const std::string& event, const nlohmann::json& payload) {
    // Name and payload are written as JSON, which quotes them for the script: event "x" with a
    // null payload ends as __orvaneEvent("x", null). The test in front makes the call do nothing
    // until the page has set its handler.
    std::string script = "window.__orvaneEvent && window.__orvaneEvent(" + json_text(nlohmann::json(event)) + ", " +
                         json_text(payload) + ")";
    g_main_context_invoke(nullptr, deliver_event, new PendingEvent{&w, std::move(script)});
  });
}

// ---- navigation ----------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer data) {
  // Decides where a link or a load may go. TRUE means the decision was taken here; the view must
  // not go on to its own.
  auto* w = static_cast<Window*>(data);
  // Responses are left to WebKit's default; only navigations and new windows are judged.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  guint mods = webkit_navigation_action_get_modifiers(action);
  NavigationRequest req{uri ? uri : "", type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                        webkit_navigation_action_get_mouse_button(action),
                        (mods & (GDK_MOD1_MASK | GDK_META_MASK | GDK_SUPER_MASK)) != 0};
  // Used up by the first load in the same view, so the next one is judged as usual.
  if (w->allow_foreign_once && !req.new_window) {
    w->allow_foreign_once = false;
    webkit_policy_decision_use(d);
    return TRUE;
  }
  switch (decide_navigation(req)) {
    case Navigation::Allow: webkit_policy_decision_use(d); break;
    case Navigation::Cancel: webkit_policy_decision_ignore(d); break;
    case Navigation::HandOff:
      // The view stays where it is, and the address is opened outside the window. A failure there
      // is only logged, since the page did not ask for an answer.
      webkit_policy_decision_ignore(d);
      if (auto s = platform::opener::open_uri(std::string(req.uri)); !s)
        std::fprintf(stderr, "[orvane-vault] %s\n", s.error().display().c_str());
      break;
  }
  return TRUE;
}

// ---- files dropped on the window ---------------------------------------

bool outside_file_drag(GtkWidget* view, GdkDragContext* ctx) {
  // GTK gives a source widget only for drags begun in this program, so one equal to the view comes
  // from the page.
  if (gtk_drag_get_source_widget(ctx) == view) return false;  // a drag inside the page
  for (GList* t = gdk_drag_context_list_targets(ctx); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == gdk_atom_intern_static_string("text/uri-list")) return true;
  return false;
}

nlohmann::json position_of(Window& w, gint x, gint y) {
  // GTK counts in logical pixels; the scale turns them into device pixels. At scale 2 the point
  // 100, 50 becomes 200, 100.
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.view));
  return drop_position(x * scale, y * scale);
}

// The drag goes on: a leave reported just before is withdrawn.
void keep_drag(Window& w) {
  // Zero means that no leave is waiting. The id is cleared with the source, as removing the same
  // one twice is an error.
  if (w.drop.pending_leave) {
    g_source_remove(w.drop.pending_leave);
    w.drop.pending_leave = 0;
  }
}

// The paths arrive in drag-data-received; the position travels with the widget.
void request_paths(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time) {
  // Packs x into the upper and y into the lower 16 bits: 300, 40 is stored as 300 * 65536 + 40,
  // and on_drag_data takes it apart again.
  g_object_set_data(G_OBJECT(widget), "orvane-drop-pos", GINT_TO_POINTER((x << 16) | (y & 0xffff)));
  gtk_drag_get_data(widget, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
}

// The first motion of a drag asks for its paths, and the enter event follows when they arrive;
// later motions only report the position.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!outside_file_drag(widget, ctx)) return FALSE;
  // Keeps the view's own handler from taking the drag as well; the other drag handlers do the
  // same.
  g_signal_stop_emission_by_name(widget, "drag-motion");
  keep_drag(*w);
  if (!w->drop.inside) {
    // Set before the paths arrive, so that motions in the meantime do not ask again.
    w->drop.inside = true;
    w->drop.dropping = false;
    request_paths(widget, ctx, x, y, time);
  } else {
    w->app.emit(kDragOver, nlohmann::json{{"position", position_of(*w, x, y)}});
  }
  // Tells the source that a drop would be accepted here, as a copy; motion has to be answered each
  // time.
  gdk_drag_status(ctx, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean emit_leave(gpointer data) {
  auto* w = static_cast<Window*>(data);
  // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten for keep_drag not to remove
  // it again.
  w->drop.pending_leave = 0;
  w->drop.inside = false;
  w->app.emit(kDragLeave, nullptr);
  return G_SOURCE_REMOVE;
}

// Only schedules the leave event; a motion or drop that comes before the loop is idle withdraws it
// through keep_drag.
void on_drag_leave(GtkWidget* widget, GdkDragContext* ctx, guint, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!outside_file_drag(widget, ctx)) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // A drop follows a leave at once; only a leave with no drop is reported.
  if (!w->drop.pending_leave) w->drop.pending_leave = g_idle_add(emit_leave, w);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!outside_file_drag(widget, ctx)) return FALSE;
  g_signal_stop_emission_by_name(widget, "drag-drop");
  keep_drag(*w);
  // Tells on_drag_data that the next paths belong to a drop and not to an entering drag.
  w->drop.dropping = true;
  request_paths(widget, ctx, x, y, time);
  return TRUE;
}

// Receives the paths asked for by either request_paths call and reports them as a drop or an
// enter, depending on the dropping flag.
void on_drag_data(GtkWidget* widget, GdkDragContext* ctx, gint, gint, GtkSelectionData* sel, guint, guint time,
                  gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!outside_file_drag(widget, ctx)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(sel)) {
    // Addresses that do not name a local file are left out, so the list can be empty.
    for (gchar** u = uris; *u; ++u)
      if (gchar* f = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.emplace_back(f);
        g_free(f);
      }
    g_strfreev(uris);
  }
  int packed = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "orvane-drop-pos"));
  // The cast to 16 bits restores the sign of y: -5 is packed as 0xfffb and comes back as -5.
  nlohmann::json pos = position_of(*w, packed >> 16, static_cast<gint16>(packed & 0xffff));
  if (w->drop.dropping) {
    w->drop = {};
    // The drop counts as successful only if it brought a path, and the source is told not to
    // delete its data.
    gtk_drag_finish(ctx, !paths.empty(), FALSE, time);
    // A dropped file is one the page may upload.
    for (const auto& p : paths) modules::vault::grant_picked_file(w->app, p);
    // Sent after the grants, so the page can upload the files as soon as it hears of them.
    w->app.emit(kDragDrop, drop_payload(paths, pos));
  } else {
    w->app.emit(kDragEnter, drop_payload(paths, pos));
  }
}

// ---- the microphone --------------------------------------------------------

// The app's own page may record sound; nothing else is granted: no camera, no
// screen, no other origin, and no other kind of permission.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* req, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // Denied unless a case below allows it, so a kind of request not named here is refused.
  bool allow = false;
  if (showing_app_page(*w)) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(req)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(req);
      // A request for sound and camera together is refused as a whole.
      allow = webkit_user_media_permission_is_for_audio_device(media) &&
              !webkit_user_media_permission_is_for_video_device(media) &&
              !webkit_user_media_permission_is_for_display_device(media);
    } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(req)) {
      allow = true;  // the list of inputs, for the page that may use them
    }
  }
  if (allow) webkit_permission_request_allow(req);
  else webkit_permission_request_deny(req);
  // The request is answered either way, so WebKit's default handling is not needed.
  return TRUE;
}

// ---- the context menu ------------------------------------------------------

bool editing_action(WebKitContextMenuAction a) {
  // Names what stays; an action not listed, such as Back or Reload, is dropped from the menu.
  switch (a) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:  // only where developer extras are on
      return true;
    default:
      return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // WebKit reads TRUE as "show no menu", the reverse of what keep_editing_entries returns.
  return keep_editing_entries(menu) ? FALSE : TRUE;
}

// The page draws the tips of its titles itself, inside the window and never
// over a dialog (ui/src/shared/titleTips.ts); the view's own would stand
// beside them, so its query is stopped before the view answers it.
gboolean on_query_tooltip(GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer) {
  g_signal_stop_emission_by_name(view, "query-tooltip");
  return FALSE;
}

// ---- the window -----------------------------------------------------------

void set_window_icon() {
  // Applies to all windows that set no icon of their own. Without a readable image the icon is
  // simply not set.
  if (GdkPixbuf* icon = load_png(kWindowIcon, kWindowIconSize)) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
}

// Makes the context the view lives in, with the storage, the app's scheme and the ban on
// downloads. The caller gets the reference and gives it up once the view holds it.
WebKitWebContext* make_web_context(Window& w) {
  WebKitWebsiteDataManager* data = nullptr;
  if (auto dir = w.app.app_data_dir()) {
    auto base = (*dir / "webview").string();
    auto cache = (*dir / "webview-cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
  } else {
    // With no data folder, the manager falls back on WebKit's default places.
    data = webkit_website_data_manager_new(nullptr);
  }
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  tune_web_context(ctx);
  // Files leave the app only through the save dialog and the back end.
  g_signal_connect(ctx, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer) {
                     webkit_download_cancel(d);
                   }),
                   nullptr);
  // The window is passed bare and with no destroy function, so it must outlive the context.
  webkit_web_context_register_uri_scheme(ctx, std::string(kAppScheme).c_str(), serve_asset, &w, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
  // Microphone access is offered to secure contexts only, so the scheme has to count as one.
  webkit_security_manager_register_uri_scheme_as_secure(sm, std::string(kAppScheme).c_str());
  // Lets scripts send requests to the scheme, which uploads need.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, std::string(kAppScheme).c_str());
  return ctx;
}

// Builds the view, its handlers and the window, and starts loading the page. The signal handlers
// receive the address of w, so w must not move or end before the view does.
Status create_main_window(Window& w) {
  if (!w.context.index_page) return fail(OrvaneError::internal("the interface build holds no index.html"));
  WebKitWebContext* ctx = make_web_context(w);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // Connected before the handler is registered, so that no message can arrive unheard.
  g_signal_connect(ucm, "script-message-with-reply-received::orvane", G_CALLBACK(on_message), &w);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "orvane", nullptr))
    return fail(OrvaneError::internal("cannot register the command bridge"));

  WebKitSettings* settings = new_web_view_settings();
  // The recorder's microphone; each request still passes the permission handler.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  if (std::getenv("ORVANE_WINDOW_TEST")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  // Context and content manager can be given only when the view is made, hence the construction by
  // properties.
  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm,
                                        "settings", settings, nullptr));
  // The view now holds its own references to these three.
  g_object_unref(settings);
  g_object_unref(ucm);
  g_object_unref(ctx);
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  g_signal_connect(w.view, "permission-request", G_CALLBACK(on_permission_request), &w);
  g_signal_connect(w.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(w.view, "query-tooltip", G_CALLBACK(on_query_tooltip), nullptr);
  g_signal_connect(w.view, "drag-motion", G_CALLBACK(on_drag_motion), &w);
  g_signal_connect(w.view, "drag-leave", G_CALLBACK(on_drag_leave), &w);
  g_signal_connect(w.view, "drag-drop", G_CALLBACK(on_drag_drop), &w);
  g_signal_connect(w.view, "drag-data-received", G_CALLBACK(on_drag_data), &w);

  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w.window), config::kProductName);
  gtk_window_set_default_size(GTK_WINDOW(w.window), 1200, 900);
  gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(w.window), TRUE);
  // Closing the window ends the main loop, and with it the program.
  g_signal_connect(w.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  w.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Packed from the end, which leaves the start of the box to the menu bar added later.
  gtk_box_pack_end(GTK_BOX(w.box), GTK_WIDGET(w.view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(w.window), w.box);
  // Comes after the view is made, since deliver_event uses it, and before the load, so that no
  // event is missed once the page listens.
  forward_events(w);
  webkit_web_view_load_uri(w.view, std::string(kIndexUri).c_str());
  gtk_widget_show_all(w.window);
  // Typing goes to the page from the start, without a click.
  gtk_widget_grab_focus(GTK_WIDGET(w.view));
  return {};
}

// What the first turn of the loop needs; static in window_main, so it is not freed.
struct Startup {
  Window* w;
  StartupHooks hooks;
  std::function<void(Window&)> on_ready;
};

// There is no way back from a failed start: the text goes to standard error and the exit status is
// 1.
[[noreturn]] void setup_failed(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::exit(1);
}

// The loop is running: open the window, then the setup hook.
gboolean on_loop_ready(gpointer data) {
  auto* s = static_cast<Startup*>(data);
  Window& w = *s->w;
  if (auto made = create_main_window(w); !made) setup_failed("Failed to setup app: " + made.error().display());
  // The menu is installed from within the hook's run, when the window it is packed into already
  // exists.
  if (auto r = run_setup_hook(w.app, s->hooks, [&w] { return install_native_menu(w); }); !r)
    setup_failed(setup_failure_text(r.error()));
  // A caller's own hook takes the place of the benchmark, so the two never run together.
  if (s->on_ready) s->on_ready(w);
  else if (std::getenv("ORVANE_BENCH_STARTUP")) start_startup_bench(w.view, "button[title=\"Settings\"]");
  return G_SOURCE_REMOVE;
}

}  // namespace

// Decodes in memory and returns a reference that the caller must drop, or null on failure.
GdkPixbuf* load_png(const unsigned char* data, std::size_t size) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* image = nullptr;
  // The image is complete only after a close without error. The loader owns it, so a reference is
  // taken before the loader goes.
  if (gdk_pixbuf_loader_write(loader, data, size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr))
    if ((image = gdk_pixbuf_loader_get_pixbuf(loader))) g_object_ref(image);
  g_object_unref(loader);
  return image;
}

// Rebuilds the menu from the entries editing_action accepts. From Back, separator, Cut, Copy,
// separator, Reload, separator, Paste there remain Cut, Copy, separator, Paste.
bool keep_editing_entries(WebKitContextMenu* menu) {
  // The entries that stay, in their order; null where a separator stood between two of them.
  std::vector<WebKitContextMenuItem*> kept;
  bool gap = false;
  for (GList* i = webkit_context_menu_get_items(menu); i; i = i->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    if (webkit_context_menu_item_is_separator(item)) {
      // A separator ahead of the first kept entry is forgotten. Later ones are only noted, so
      // several in a row become one and a trailing one is never added.
      gap = !kept.empty();
    } else if (editing_action(webkit_context_menu_item_get_stock_action(item))) {
      if (gap) kept.push_back(nullptr);
      gap = false;
      // Clearing the menu drops its references, so a kept item needs one of ours to survive.
      kept.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
    }
  }
  webkit_context_menu_remove_all(menu);
  for (auto* item : kept) {
    if (!item) {
      webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
      continue;
    }
    webkit_context_menu_append(menu, item);
    // The menu has taken its own reference again.
    g_object_unref(item);
  }
  return !kept.empty();
}

void tune_web_context(WebKitWebContext* ctx) {
  // Has to be set before the context starts its first web process, so this function is called
  // ahead of making a view.
  webkit_web_context_set_sandbox_enabled(ctx, TRUE);
  // One page from local assets: no page cache, small memory caches.
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

// The caller owns the returned settings and may add to them before making a view.
WebKitSettings* new_web_view_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  // Scripts cannot open windows by themselves; a link that asks for one still reaches
  // on_decide_policy.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Forms and text need no GPU compositing; without it the web process
  // weighs about half as much.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
  // Debug builds offer the inspector, whose menu entry editing_action keeps.
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  return settings;
}

// Runs the window until it is closed. Returns 1 if there is no display; otherwise the process ends
// here and the call does not return.
int window_main(int argc, char** argv, WindowSetup setup) {
  // The window lives as long as the process.
  static Window w;
  // A copy, so that add_commands extends this table and leaves the caller's as it was.
  static bridge::CommandTable commands = *setup.commands;
  if (setup.add_commands) setup.add_commands(commands);
  // Null until the window is made. The dialogs keep its address and so find the window later.
  static GtkWindow* dialog_parent = nullptr;

  // Facilities, the managed state, the hook, then the handler.
  w.app = std::move(setup.app);
  // Made before the facilities, which register themselves on it, and before the page can send a
  // call.
  w.bridge = std::make_unique<bridge::Bridge>(commands, w.app);
  bridge::add_app_facilities(*w.bridge);
  add_shell_facilities(*w.bridge, make_gtk_dialogs(&dialog_parent));
  static Startup startup{&w, std::move(setup.hooks), std::move(setup.on_window_ready)};

  w.context = build_context_on_thread();

  // Set before GTK starts, which takes the name to identify the program's windows to the desktop.
  g_set_prgname(config::kIdentifier);
  g_set_application_name(config::kProductName);
  // Unlike gtk_init, this returns when there is no display, which leaves room for the message
  // below.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr,
                 "orvane: cannot open the window: no display\n"
                 "Run it in a desktop session, or run `orvane serve` (`make serve` in the source\n"
                 "tree) and open the address it prints in a browser.\n");
    return 1;
  }
  set_window_icon();
  // Runs once the loop below has started, so that the window and the setup hook find it running.
  g_idle_add(
      [](gpointer data) -> gboolean {
        gboolean r = on_loop_ready(data);
        // From here on dialogs have the window as their parent. A failed setup ends the process
        // before this line.
        dialog_parent = GTK_WINDOW(w.window);
        return r;
      },
      &startup);
  gtk_main();
  // Quitting ends running tasks with the process; nothing waits for them.
  std::fflush(nullptr);
  // Skips the destructors of the statics above, which running tasks may still use. It need not
  // flush open output either, hence the flush before it.
  std::_Exit(0);
}

}  // namespace orvane::shell
