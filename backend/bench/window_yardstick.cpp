// The yardstick of the window's start-up bench: a bare WebKitGTK window with the
// app's web context and web-view settings, loading a one-line page. It prints the
// same first-paint line as the app in its bench mode, so both are timed alike.
//   orvane_window_yardstick   (needs a display; the bench runs it under Xvfb)

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/gtk_shell.hpp"

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "orvane_window_yardstick: no display\n");
    return 1;
  }
  // Stored data where the app keeps its own, so the web process starts the same way.
  const char* home = std::getenv("XDG_DATA_HOME");
  std::string base = std::string(home ? home : "/tmp") + "/orvane-yardstick";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (base + "/webview").c_str(), "base-cache-directory", (base + "/webview-cache").c_str(), nullptr);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  orvane::shell::tune_web_context(ctx);
  WebKitSettings* settings = orvane::shell::new_web_view_settings();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(ctx);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 900);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  orvane::shell::start_startup_bench(view);
  webkit_web_view_load_html(view, "<div id=\"root\"><p>Orvane Vault</p></div>", nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
