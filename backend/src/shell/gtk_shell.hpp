#pragma once
// The app window (GTK 3 + WebKitGTK): shared between the window, its menu,
// its dialogs and the self-test. Linked into the executable only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <memory>
#include <string>

#include "bridge/bridge.hpp"
#include "shell/facilities.hpp"
#include "shell/startup.hpp"

namespace orvane::shell {

struct DropState {
  bool inside = false;         // an outside drag of files is over the view
  bool dropping = false;
  guint pending_leave = 0;     // idle source of a deferred leave event
};

struct Window {
  AppHandle app;
  AppContext context;
  std::unique_ptr<bridge::Bridge> bridge;
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  GtkWidget* menubar = nullptr;
  WebKitWebView* view = nullptr;
  DropState drop;
  // Self-test only: lets one programmatic load of another origin through.
  bool allow_foreign_once = false;
};

// Entry of `orvane` with no subcommand.
int window_main(int argc, char** argv, WindowSetup setup);

Status install_native_menu(Window& w);
std::shared_ptr<Dialogs> make_gtk_dialogs(GtkWindow** parent);

// The web view's own right-click menu trimmed to the entries of editing a text:
// Back, Forward, Stop and Reload would leave or reload the page and drop what
// the form holds. False when nothing is left, and no menu is shown.
bool keep_editing_entries(WebKitContextMenu* menu);

// The web view's context and settings; the start-up bench's bare window uses them too.
void tune_web_context(WebKitWebContext* ctx);
WebKitSettings* new_web_view_settings();
// A PNG of the program's own, as a new reference; none when it cannot be read.
GdkPixbuf* load_png(const unsigned char* data, std::size_t size);

// The start-up benchmark mode, chosen by environment: prints when the page has painted
// and, given the element that shows it, when the whole app is up.
void start_startup_bench(WebKitWebView* view, const char* ready_selector = nullptr);

}  // namespace orvane::shell
