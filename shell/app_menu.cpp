// The menu template: two constant label tables (built once, on the first
// call that asks for their language; C++ guarantees a function-local static
// is initialised once even under concurrent first calls) and a fixed list
// of menus and items.
#include "shell/app_menu.h"

#include <map>
#include <utility>

namespace kiv::app_menu {

namespace {

using LabelTable = std::map<std::string, std::string>;
using kiv::json::Value;

// Built on the first call that asks for Chinese and kept for the process. Its keys match
// englishLabels one for one, because each builder below looks keys up with at(), which throws for
// a key one table lacks.
const LabelTable& chineseLabels() {
  static const LabelTable table = {
      {"file", "文件"},
      {"newProject", "新建项目"},
      {"exportScreenshot", "导出地图截图"},
      {"quit", "退出"},
      {"edit", "编辑"},
      {"undo", "撤销"},
      {"redo", "重做"},
      {"cut", "剪切"},
      {"copy", "复制"},
      {"paste", "粘贴"},
      {"selectAll", "全选"},
      {"view", "视图"},
      {"reload", "重新加载"},
      {"forceReload", "强制重新加载"},
      {"toggleDevTools", "开发者工具"},
      {"resetZoom", "实际大小"},
      {"zoomIn", "放大"},
      {"zoomOut", "缩小"},
      {"toggleFullScreen", "切换全屏"},
      {"window", "窗口"},
      {"minimize", "最小化"},
      {"zoom", "缩放"},
      {"close", "关闭"},
      {"help", "帮助"},
      {"about", "关于 Kiv澄野"},  // an ASCII blank after 关于
  };
  return table;
}

// Holds the same 25 keys as chineseLabels; a key added to one table must be added to the other, or
// building in that language throws std::out_of_range.
const LabelTable& englishLabels() {
  static const LabelTable table = {
      {"file", "File"},
      {"newProject", "New Project"},
      {"exportScreenshot", "Export Map Screenshot"},
      {"quit", "Quit"},
      {"edit", "Edit"},
      {"undo", "Undo"},
      {"redo", "Redo"},
      {"cut", "Cut"},
      {"copy", "Copy"},
      {"paste", "Paste"},
      {"selectAll", "Select All"},
      {"view", "View"},
      {"reload", "Reload"},
      {"forceReload", "Force Reload"},
      {"toggleDevTools", "Toggle Developer Tools"},
      {"resetZoom", "Actual Size"},
      {"zoomIn", "Zoom In"},
      {"zoomOut", "Zoom Out"},
      {"toggleFullScreen", "Toggle Full Screen"},
      {"window", "Window"},
      {"minimize", "Minimize"},
      {"zoom", "Zoom"},
      {"close", "Close"},
      {"help", "Help"},
      {"about", "About Kiv Atlas"},
  };
  return table;
}

// Only AppMenuLanguage::En selects English; Zh, and any other value cast into the enum, falls to
// the Chinese table.
const LabelTable& labelsFor(AppMenuLanguage language) {
  return language == AppMenuLanguage::En ? englishLabels() : chineseLabels();
}

// Sets only the type, so its JSON form is exactly {"type":"separator"}, with no label or role.
AppMenuItem separatorItem() {
  AppMenuItem item;
  item.type = "separator";
  return item;
}

// A key missing from the table throws std::out_of_range ("map::at").
AppMenuItem labelItem(const LabelTable& labels, const std::string& key, const std::string& role) {
  AppMenuItem item;
  item.label = labels.at(key);
  // Gets the role as a separate argument, because a host role name can differ from the label key,
  // as the full-screen item does.
  item.role = role;
  return item;
}

// Items whose role is their label key.
AppMenuItem roleItem(const LabelTable& labels, const std::string& key) { return labelItem(labels, key, key); }

// A top-level heading has a label and a submenu but no role or click. The submenu is set even when
// `items` is empty, so the JSON still holds "submenu": [].
AppMenuItem menu(const LabelTable& labels, const std::string& key, std::vector<AppMenuItem> items) {
  AppMenuItem item;
  item.label = labels.at(key);
  item.submenu = std::move(items);
  return item;
}

// A command carries a label, an accelerator and a callback but no role. The host therefore has no
// standard action for it and must call `click` itself.
AppMenuItem commandItem(const LabelTable& labels, const std::string& key, const char* accelerator,
                        std::function<void()> click) {
  AppMenuItem item;
  item.label = labels.at(key);
  item.accelerator = accelerator;
  item.click = std::move(click);
  return item;
}

Value itemToJson(const AppMenuItem& item) {
  std::vector<Value::Member> members;
  if (item.label) members.emplace_back("label", Value::string(*item.label));
  if (item.role) members.emplace_back("role", Value::string(*item.role));
  if (item.type) members.emplace_back("type", Value::string(*item.type));
  if (item.accelerator) members.emplace_back("accelerator", Value::string(*item.accelerator));
  // Recurses through menuTemplateToJson, so nested submenus serialise to any depth. `click` is
  // never read here, so callbacks never reach the JSON.
  if (item.submenu) members.emplace_back("submenu", menuTemplateToJson(*item.submenu));
  return Value::object(std::move(members));
}

}  // namespace

// Every key used below exists in both tables, so neither language throws. The push order fixes the
// bar's order: File, Edit, View, Window, Help. For example, File gets four items: two commands, a
// separator, then Quit.
std::vector<AppMenuItem> buildAppMenuTemplate(AppMenuLanguage language, AppMenuActions actions) {
  const LabelTable& t = labelsFor(language);
  // Each callback keeps its own copy of the actions as they are now.
  auto newProject = [actions] {
    // The emptiness test runs at click time. An empty std::function therefore makes the command do
    // nothing instead of throwing std::bad_function_call.
    if (actions.onNewProject) actions.onNewProject();
  };
  auto exportScreenshot = [actions] {
    if (actions.onExportScreenshot) actions.onExportScreenshot();
  };
  std::vector<AppMenuItem> menus;
  menus.push_back(menu(t, "file",
                       {commandItem(t, "newProject", "CmdOrCtrl+N", std::move(newProject)),
                        commandItem(t, "exportScreenshot", "CmdOrCtrl+Shift+S", std::move(exportScreenshot)),
                        separatorItem(), roleItem(t, "quit")}));
  menus.push_back(menu(t, "edit",
                       {roleItem(t, "undo"), roleItem(t, "redo"), separatorItem(), roleItem(t, "cut"),
                        roleItem(t, "copy"), roleItem(t, "paste"), roleItem(t, "selectAll")}));
  menus.push_back(menu(t, "view",
                       {roleItem(t, "reload"), roleItem(t, "forceReload"), roleItem(t, "toggleDevTools"),
                        separatorItem(), roleItem(t, "resetZoom"), roleItem(t, "zoomIn"), roleItem(t, "zoomOut"),
                        separatorItem(),
                        // The host's role name is all lower case, unlike the label key.
                        labelItem(t, "toggleFullScreen", "togglefullscreen")}));
  menus.push_back(menu(t, "window", {roleItem(t, "minimize"), roleItem(t, "zoom"), roleItem(t, "close")}));
  menus.push_back(menu(t, "help", {roleItem(t, "about")}));
  return menus;
}

std::vector<AppMenuItem> buildAppMenuTemplate(const std::string& language, AppMenuActions actions) {
  // The comparison is exact, so "en" gives English, while "EN" or "en-US" give Chinese.
  return buildAppMenuTemplate(language == "en" ? AppMenuLanguage::En : AppMenuLanguage::Zh, std::move(actions));
}

// Keeps item order, one object per item; an empty vector gives the empty array [].
Value menuTemplateToJson(const std::vector<AppMenuItem>& items) {
  std::vector<Value> array;
  array.reserve(items.size());
  for (const AppMenuItem& item : items) array.push_back(itemToJson(item));
  return Value::array(std::move(array));
}

std::string menuTemplateJsonText(const std::vector<AppMenuItem>& items, bool pretty) {
  const Value json = menuTemplateToJson(items);
  // With `pretty`, the text is indented by 2 per level; otherwise it is compact, which is the form
  // the JavaScript binding passes on.
  return pretty ? json.dumpPretty(2) : json.dump();
}

}  // namespace kiv::app_menu
