#pragma once
// The menu bar: three submenus of standard items. The window builds its
// widgets from this description.

#include <string>
#include <string_view>
#include <vector>

namespace orvane::shell {

enum class MenuRole { Quit, Undo, Redo, Separator, Cut, Copy, Paste, SelectAll, About };

struct MenuEntry {
  MenuRole role;
  std::string text;  // empty: the item's standard title
};

struct Submenu {
  std::string title;
  std::vector<MenuEntry> entries;
};

const std::vector<Submenu>& native_menu();

// The standard title (with its mnemonic) and accelerator of a role; the quit
// and about items carry their own text.
std::string_view standard_title(MenuRole role);
std::string_view standard_accelerator(MenuRole role);  // GTK accelerator syntax, "" when none

}  // namespace orvane::shell
