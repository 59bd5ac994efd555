// kiv::app_menu: the template of the desktop application's menu bar. Five
// menus (File, Edit, View, Window, Help) with their items in order, labels
// in Chinese or English, accelerators, the standard actions the host
// carries out itself (roles), separators, and two commands of the
// application's own (New Project, Export Map Screenshot) whose actions are
// callbacks. The host builds its menu from the JSON form, which never holds
// a callback.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace kiv::app_menu {

enum class AppMenuLanguage { Zh = 0, En = 1 };

// The application's own commands; either may be empty.
struct AppMenuActions {
  std::function<void()> onNewProject;
  std::function<void()> onExportScreenshot;
};

// One menu entry; it owns its texts, its submenu and its callback, and a
// copy copies them all.
struct AppMenuItem {
  std::optional<std::string> label;
  std::optional<std::string> role;  // a standard action the host carries out
  std::optional<std::string> type;  // only "separator" is used
  std::optional<std::string> accelerator;
  std::optional<std::vector<AppMenuItem>> submenu;  // present and empty is not absent
  std::function<void()> click;                      // never written to JSON
};

// The five menus. The two File commands' callbacks hold a copy of `actions`
// as given, so later changes to the caller's actions do not reach them; an
// empty action makes its command do nothing.
std::vector<AppMenuItem> buildAppMenuTemplate(AppMenuLanguage language, AppMenuActions actions);
// Only the text "en" exactly selects English; every other text ("EN",
// "en-US", "en ", the empty text) selects Chinese.
std::vector<AppMenuItem> buildAppMenuTemplate(const std::string& language, AppMenuActions actions);

// One object per item, members "label", "role", "type", "accelerator",
// "submenu" in this order, each only when present.
kiv::json::Value menuTemplateToJson(const std::vector<AppMenuItem>& items);
// Compact text, or with `pretty` the text indented by 2 per level.
std::string menuTemplateJsonText(const std::vector<AppMenuItem>& items, bool pretty);

}  // namespace kiv::app_menu
