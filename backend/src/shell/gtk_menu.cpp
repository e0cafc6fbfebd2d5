/*
 * Builds the window's menu bar from the entries native_menu gives and carries out the chosen ones.
 * Each item but a separator holds its role and the window, and one handler turns the role into
 * quitting, the about panel or an editing command for the web view. The bar is built whole before
 * it replaces the one installed earlier, so a failure on the way leaves the old menu in place.
 */
#include "orvane_config.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/menu.hpp"

namespace orvane::shell {

extern const unsigned char kAboutLogo[];
extern const std::size_t kAboutLogoSize;

namespace {

// Made for one menu item and deleted with its signal connection, so it lives as long as the item
// can be activated. The window is borrowed.
struct ItemAction {
  Window* w;
  MenuRole role;
};

void show_about(Window& w) {
  // Without a logo of its own the panel draws the theme's "missing image".
  GdkPixbuf* logo = load_png(kAboutLogo, kAboutLogoSize);
  gtk_show_about_dialog(GTK_WINDOW(w.window), "program-name", config::kProductName, "version", config::kVersion,
                        "logo", logo, nullptr);
  // The about panel holds its own reference to the logo, so ours is given up here.
  if (logo) g_object_unref(logo);
}

void on_activate(GtkMenuItem*, gpointer data) {
  auto* a = static_cast<ItemAction*>(data);
  // The command acts on whatever has the focus or selection in the page.
  auto edit = [a](const char* command) { webkit_web_view_execute_editing_command(a->w->view, command); };
  switch (a->role) {
    // Ends the main loop, after which window_main flushes its output and ends the process.
    case MenuRole::Quit: gtk_main_quit(); break;
    case MenuRole::About: show_about(*a->w); break;
    case MenuRole::Undo: edit(WEBKIT_EDITING_COMMAND_UNDO); break;
    case MenuRole::Redo: edit(WEBKIT_EDITING_COMMAND_REDO); break;
    case MenuRole::Cut: edit(WEBKIT_EDITING_COMMAND_CUT); break;
    case MenuRole::Copy: edit(WEBKIT_EDITING_COMMAND_COPY); break;
    case MenuRole::Paste: edit(WEBKIT_EDITING_COMMAND_PASTE); break;
    case MenuRole::SelectAll: edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    // Separators are never connected to this handler; the case completes the switch.
    case MenuRole::Separator: break;
  }
}

GtkWidget* make_item(Window& w, const MenuEntry& e, GtkAccelGroup* accels) {
  if (e.role == MenuRole::Separator) return gtk_separator_menu_item_new();
  std::string label = e.text.empty() ? std::string(standard_title(e.role)) : e.text;
  // In a standard title an underscore marks the mnemonic letter; in a given text it is shown as it
  // stands.
  GtkWidget* item = e.text.empty() ? gtk_menu_item_new_with_mnemonic(label.c_str())
                                   : gtk_menu_item_new_with_label(label.c_str());
  if (!item) return nullptr;
  guint key = 0;
  GdkModifierType mods{};
  // An accelerator text that cannot be parsed leaves key at 0, and the item then has no shortcut.
  gtk_accelerator_parse(std::string(standard_accelerator(e.role)).c_str(), &key, &mods);
  if (key) {
    if (e.role == MenuRole::Quit) {
      gtk_widget_add_accelerator(item, "activate", accels, key, mods, GTK_ACCEL_VISIBLE);
    } else {
      // Shown only: the keys themselves reach the focused web view, so the
      // page's editors keep their own undo and clipboard handling.
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, mods);
    }
  }
  g_signal_connect_data(item, "activate", G_CALLBACK(on_activate), new ItemAction{&w, e.role},
                        [](gpointer d, GClosure*) { delete static_cast<ItemAction*>(d); }, GConnectFlags{});
  return item;
}

}  // namespace

Status install_native_menu(Window& w) {
  GtkAccelGroup* accels = gtk_accel_group_new();
  GtkWidget* bar = gtk_menu_bar_new();
  if (!bar) {
    g_object_unref(accels);
    return fail(OrvaneError::internal("cannot create the menu bar"));
  }
  // A new widget's reference is floating. Sinking it makes it ours, so that the unref on a failure
  // path frees the bar with the menus already in it.
  g_object_ref_sink(bar);
  for (const auto& sub : native_menu()) {
    GtkWidget* top = gtk_menu_item_new_with_label(sub.title.c_str());
    GtkWidget* menu = gtk_menu_new();
    if (!top || !menu) {
      g_object_unref(bar);
      g_object_unref(accels);
      return fail(OrvaneError::internal("cannot create the menu " + sub.title));
    }
    gtk_menu_set_accel_group(GTK_MENU(menu), accels);
    for (const auto& e : sub.entries) {
      GtkWidget* item = make_item(w, e, accels);
      if (!item) {
        g_object_unref(bar);
        g_object_unref(accels);
        return fail(OrvaneError::internal("cannot create an item of " + sub.title));
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  // Nothing can fail from here on, so the old bar may go.
  if (w.menubar) gtk_widget_destroy(w.menubar);  // the menu installed before
  w.menubar = bar;
  gtk_window_add_accel_group(GTK_WINDOW(w.window), accels);
  g_object_unref(accels);
  // Packed at the start and moved to position 0, the bar stands above the web view.
  gtk_box_pack_start(GTK_BOX(w.box), bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(w.box), bar, 0);
  // The box holds the bar now.
  g_object_unref(bar);
  // The window is already on screen when the setup hook calls this, and widgets added later stay
  // hidden until shown.
  gtk_widget_show_all(bar);
  return {};
}

}  // namespace orvane::shell
