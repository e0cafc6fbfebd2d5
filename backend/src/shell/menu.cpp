/*
 * Supplies the contents of the menu bar as plain data and maps a role to its default label and
 * shortcut. An entry with empty text is meant to take its label from standard_title, while Quit
 * and About bring a text with the product name.
 */
#include "shell/menu.hpp"

#include "orvane_config.hpp"

namespace orvane::shell {

const std::vector<Submenu>& native_menu() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const std::vector<Submenu> menu = {
      {"File", {{MenuRole::Quit, std::string("Exit ") + config::kProductName}}},
      {"Edit",
       {{MenuRole::Undo, ""},
        {MenuRole::Redo, ""},
        {MenuRole::Separator, ""},
        {MenuRole::Cut, ""},
        {MenuRole::Copy, ""},
        {MenuRole::Paste, ""},
        {MenuRole::SelectAll, ""}}},
      {"Help", {{MenuRole::About, std::string("About ") + config::kProductName}}},
  };
  return menu;
}

std::string_view standard_title(MenuRole role) {
  switch (role) {
    case MenuRole::Undo: return "_Undo";
    case MenuRole::Redo: return "_Redo";
    // The mnemonic is t because Copy already uses c in the same submenu.
    case MenuRole::Cut: return "Cu_t";
    case MenuRole::Copy: return "_Copy";
    case MenuRole::Paste: return "_Paste";
    case MenuRole::SelectAll: return "Select _All";
    case MenuRole::Quit: return "_Quit";
    case MenuRole::About: return "_About";
    case MenuRole::Separator: return "";
  }
  return "";
}

std::string_view standard_accelerator(MenuRole role) {
  switch (role) {
    case MenuRole::Undo: return "<Control>z";
    case MenuRole::Redo: return "<Control><Shift>z";
    case MenuRole::Cut: return "<Control>x";
    case MenuRole::Copy: return "<Control>c";
    case MenuRole::Paste: return "<Control>v";
    case MenuRole::SelectAll: return "<Control>a";
    case MenuRole::Quit: return "<Control>q";
    default: return "";
  }
}

}  // namespace orvane::shell
