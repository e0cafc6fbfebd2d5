#pragma once
// Files dragged onto the window as a file manager drags them: a small window
// of their own at the screen's top left offers them as a URI list, and
// xdotool presses there, moves onto the point and lets go, with real input.

#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace orvane::shell {

namespace drag_source_detail {

inline void give_uris(GtkWidget*, GdkDragContext*, GtkSelectionData* sel, guint, guint, gpointer data) {
  const auto& files = *static_cast<std::vector<std::string>*>(data);
  std::vector<gchar*> uris;
  for (const auto& f : files) uris.push_back(g_filename_to_uri(f.c_str(), nullptr, nullptr));
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(sel, uris.data());
  for (gchar* u : uris) g_free(u);
}

}  // namespace drag_source_detail

// The source of the next drags; `files` is read when a drag takes them, so it
// may change between drags and must outlive the window.
inline GtkWidget* file_drag_source(std::vector<std::string>* files) {
  GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(source), FALSE);
  gtk_window_move(GTK_WINDOW(source), 0, 0);
  gtk_window_set_default_size(GTK_WINDOW(source), 80, 80);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(source), box);
  GtkTargetEntry uris = {const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uris, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(drag_source_detail::give_uris), files);
  gtk_widget_show_all(source);
  return source;
}

// Presses on the source window, moves near the point, onto it (screen
// coordinates in device pixels) and lets go there; `done` runs when the
// pointer is back. False when xdotool cannot be started.
inline bool drag_from_source(const std::string& near, const std::string& to, GChildWatchFunc done, gpointer data) {
  std::string cmd = "xdotool mousemove 30 30 sleep 0.1 mousedown 1 sleep 0.1 mousemove 50 50 sleep 0.1 mousemove " +
                    near + " sleep 0.3 mousemove " + to + " sleep 0.3 mouseup 1 sleep 0.2";
  gchar** argv = nullptr;
  g_shell_parse_argv(cmd.c_str(), nullptr, &argv, nullptr);
  GPid pid = 0;
  GError* err = nullptr;
  bool started = g_spawn_async(nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                               nullptr, nullptr, &pid, &err);
  g_strfreev(argv);
  if (!started) {
    std::printf("FAIL drop: cannot run xdotool: %s\n", err->message);
    std::fflush(stdout);
    g_clear_error(&err);
    return false;
  }
  g_child_watch_add(pid, done, data);
  return true;
}

// The screen point of a point of the web view given in CSS pixels, in device
// pixels as xdotool takes them ("x y").
inline std::string screen_point(GtkWidget* window, GtkWidget* view, int css_x, int css_y) {
  int scale = gtk_widget_get_scale_factor(view);
  int ox = 0, oy = 0, vx = 0, vy = 0;
  gdk_window_get_origin(gtk_widget_get_window(window), &ox, &oy);
  gtk_widget_translate_coordinates(view, window, 0, 0, &vx, &vy);
  return std::to_string((ox + vx + css_x) * scale) + " " + std::to_string((oy + vy + css_y) * scale);
}

}  // namespace orvane::shell
