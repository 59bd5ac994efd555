// The menu template: every item against the documented tables in both
// languages, the JSON forms, the language choice and the two callbacks.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/json.h"
#include "shell/app_menu.h"

namespace {

using kiv::app_menu::AppMenuActions;
using kiv::app_menu::AppMenuItem;
using kiv::app_menu::AppMenuLanguage;
using kiv::app_menu::buildAppMenuTemplate;

// Label key -> {Chinese, English}.
const std::map<std::string, std::pair<std::string, std::string>> kLabels = {
    {"file", {"文件", "File"}},
    {"newProject", {"新建项目", "New Project"}},
    {"exportScreenshot", {"导出地图截图", "Export Map Screenshot"}},
    {"quit", {"退出", "Quit"}},
    {"edit", {"编辑", "Edit"}},
    {"undo", {"撤销", "Undo"}},
    {"redo", {"重做", "Redo"}},
    {"cut", {"剪切", "Cut"}},
    {"copy", {"复制", "Copy"}},
    {"paste", {"粘贴", "Paste"}},
    {"selectAll", {"全选", "Select All"}},
    {"view", {"视图", "View"}},
    {"reload", {"重新加载", "Reload"}},
    {"forceReload", {"强制重新加载", "Force Reload"}},
    {"toggleDevTools", {"开发者工具", "Toggle Developer Tools"}},
    {"resetZoom", {"实际大小", "Actual Size"}},
    {"zoomIn", {"放大", "Zoom In"}},
    {"zoomOut", {"缩小", "Zoom Out"}},
    {"toggleFullScreen", {"切换全屏", "Toggle Full Screen"}},
    {"window", {"窗口", "Window"}},
    {"minimize", {"最小化", "Minimize"}},
    {"zoom", {"缩放", "Zoom"}},
    {"close", {"关闭", "Close"}},
    {"help", {"帮助", "Help"}},
    {"about", {"关于 Kiv澄野", "About Kiv Atlas"}},
};

// menu key, label key, role, type, accelerator ("" for absent).
struct Row {
  // Each entry uses "" where the item has no such field.
  const char *menu, *label, *role, *type, *accelerator;
};
// The rows follow menu order and then item order, and the first test walks the built template
// against them in step.
const Row kItems[] = {
    {"file", "newProject", "", "", "CmdOrCtrl+N"},
    {"file", "exportScreenshot", "", "", "CmdOrCtrl+Shift+S"},
    {"file", "", "", "separator", ""},
    {"file", "quit", "quit", "", ""},
    {"edit", "undo", "undo", "", ""},
    {"edit", "redo", "redo", "", ""},
    {"edit", "", "", "separator", ""},
    {"edit", "cut", "cut", "", ""},
    {"edit", "copy", "copy", "", ""},
    {"edit", "paste", "paste", "", ""},
    {"edit", "selectAll", "selectAll", "", ""},
    {"view", "reload", "reload", "", ""},
    {"view", "forceReload", "forceReload", "", ""},
    {"view", "toggleDevTools", "toggleDevTools", "", ""},
    {"view", "", "", "separator", ""},
    {"view", "resetZoom", "resetZoom", "", ""},
    {"view", "zoomIn", "zoomIn", "", ""},
    {"view", "zoomOut", "zoomOut", "", ""},
    {"view", "", "", "separator", ""},
    {"view", "toggleFullScreen", "togglefullscreen", "", ""},
    {"window", "minimize", "minimize", "", ""},
    {"window", "zoom", "zoom", "", ""},
    {"window", "close", "close", "", ""},
    {"help", "about", "about", "", ""},
};

// This maps the table's empty strings to an absent optional, matching the optional fields of
// AppMenuItem.
std::optional<std::string> field(const char* text) {
  return *text == '\0' ? std::nullopt : std::optional<std::string>(text);
}

TEST(AppMenu, EveryItemAsTheTablesGiveIt) {
  for (const AppMenuLanguage language : {AppMenuLanguage::Zh, AppMenuLanguage::En}) {
    const auto label = [&](const std::string& key) {
      return language == AppMenuLanguage::En ? kLabels.at(key).second : kLabels.at(key).first;
    };
    // The template is built with no actions at all, yet items with an accelerator still get a
    // click, as checked below.
    const std::vector<AppMenuItem> menus = buildAppMenuTemplate(language, {});
    const char* const menuKeys[] = {"file", "edit", "view", "window", "help"};
    ASSERT_EQ(menus.size(), 5u);
    std::size_t row = 0;
    for (std::size_t m = 0; m < 5; ++m) {
      const AppMenuItem& menu = menus[m];
      EXPECT_EQ(menu.label, label(menuKeys[m]));
      // A top-level menu carries only a label and a submenu.
      EXPECT_FALSE(menu.role || menu.type || menu.accelerator || menu.click);
      ASSERT_TRUE(menu.submenu.has_value());
      for (const AppMenuItem& item : *menu.submenu) {
        // This stops before indexing past the table if the template has more items than it lists.
        ASSERT_LT(row, std::size(kItems));
        const Row& r = kItems[row++];
        SCOPED_TRACE(std::string(r.menu) + " item " + r.label + r.type);
        EXPECT_EQ(r.menu, std::string(menuKeys[m]));
        // Separators have no label.
        EXPECT_EQ(item.label, *r.label ? std::optional<std::string>(label(r.label)) : std::nullopt);
        EXPECT_EQ(item.role, field(r.role));
        EXPECT_EQ(item.type, field(r.type));
        EXPECT_EQ(item.accelerator, field(r.accelerator));
        EXPECT_FALSE(item.submenu.has_value());
        // Only the two File commands, the ones with accelerators, get a click callback.
        EXPECT_EQ(static_cast<bool>(item.click), *r.accelerator != '\0');
      }
    }
    // Every table row was matched, so the template also has no fewer items than the table.
    EXPECT_EQ(row, std::size(kItems));
  }
}

TEST(AppMenu, WorkedTextsAndTheLanguageChoice) {
  const std::string en = kiv::app_menu::menuTemplateJsonText(buildAppMenuTemplate("en", {}), false);
  // rfind with position 0 works as a starts-with check. Absent fields are left out of the JSON,
  // and label comes before accelerator or role.
  EXPECT_EQ(en.rfind("[{\"label\":\"File\",\"submenu\":[{\"label\":\"New Project\",\"accelerator\":\"CmdOrCtrl+N\"},"
                     "{\"label\":\"Export Map Screenshot\",\"accelerator\":\"CmdOrCtrl+Shift+S\"},"
                     "{\"type\":\"separator\"},{\"label\":\"Quit\",\"role\":\"quit\"}]},",
                     0),
            0u);
  EXPECT_TRUE(en.ends_with(",{\"label\":\"Help\",\"submenu\":[{\"label\":\"About Kiv Atlas\",\"role\":\"about\"}]}]"));
  const std::string zh = kiv::app_menu::menuTemplateJsonText(buildAppMenuTemplate(AppMenuLanguage::Zh, {}), false);
  EXPECT_EQ(zh.rfind("[{\"label\":\"文件\",\"submenu\":[{\"label\":\"新建项目\",\"accelerator\":\"CmdOrCtrl+N\"},"
                     "{\"label\":\"导出地图截图\",\"accelerator\":\"CmdOrCtrl+Shift+S\"},"
                     "{\"type\":\"separator\"},{\"label\":\"退出\",\"role\":\"quit\"}]},",
                     0),
            0u);
  EXPECT_TRUE(zh.ends_with(",{\"label\":\"帮助\",\"submenu\":[{\"label\":\"关于 Kiv澄野\",\"role\":\"about\"}]}]"));
  // Only the exact text "en" picks English. Case changes, a trailing space, a region suffix, the
  // empty string and "en" followed by a NUL byte all fall back to Chinese.
  const std::vector<std::string> chinese = {"zh", "EN", "en ", "en-US", "", std::string("en\0", 3)};
  for (const std::string& language : chinese) {
    EXPECT_EQ(kiv::app_menu::menuTemplateJsonText(buildAppMenuTemplate(language, {}), false), zh) << language;
  }
}

TEST(AppMenu, PrettyTextIsTheIndentedFormOfTheSameArray) {
  const auto items = buildAppMenuTemplate(AppMenuLanguage::En, {});
  const std::string pretty = kiv::app_menu::menuTemplateJsonText(items, true);
  // The pretty text is the JSON value dumped with two-space indentation, and parsing it back and
  // dumping compactly gives the compact text.
  EXPECT_EQ(pretty, kiv::app_menu::menuTemplateToJson(items).dumpPretty(2));
  EXPECT_EQ(kiv::json::parse(pretty).dump(), kiv::app_menu::menuTemplateJsonText(items, false));
  EXPECT_TRUE(pretty.starts_with("[\n  {\n    \"label\": \"File\",\n    \"submenu\": [\n      {\n")) << pretty;
  // A present but empty submenu is written, an absent one is not.
  AppMenuItem empty;
  // emplace makes the submenu present but empty.
  empty.submenu.emplace();
  EXPECT_EQ(kiv::app_menu::menuTemplateJsonText({empty, AppMenuItem{}}, false), "[{\"submenu\":[]},{}]");
}

TEST(AppMenu, FileCommandsRunTheActionsGivenAtBuildTime) {
  std::vector<std::string> ran;
  AppMenuActions actions{[&] { ran.push_back("new"); }, [&] { ran.push_back("export"); }};
  const auto items = buildAppMenuTemplate("en", actions);
  // These changes come after building, and the expected record shows the template keeps the
  // callbacks it was given.
  actions.onNewProject = [&] { ran.push_back("changed"); };
  actions.onExportScreenshot = nullptr;
  const std::vector<AppMenuItem>& file = *items[0].submenu;
  file[0].click();
  file[1].click();
  const std::vector<AppMenuItem> copy = items;  // a copied template keeps its callbacks
  (*copy[0].submenu)[1].click();
  EXPECT_EQ(ran, (std::vector<std::string>{"new", "export", "export"}));

  // Clicking items built without actions runs nothing and adds nothing to ran.
  const auto none = buildAppMenuTemplate(AppMenuLanguage::Zh, {});
  (*none[0].submenu)[0].click();
  (*none[0].submenu)[1].click();
  // Only the export action is given, so clicking New Project does nothing here.
  const auto halfEmpty = buildAppMenuTemplate(AppMenuLanguage::Zh, {nullptr, [&] { ran.push_back("only"); }});
  (*halfEmpty[0].submenu)[0].click();
  (*halfEmpty[0].submenu)[1].click();
  EXPECT_EQ(ran.back(), "only");
  // The expected entries are new, export, export from the first part, then only, for a total of
  // four.
  EXPECT_EQ(ran.size(), 4u);
}

}  // namespace
