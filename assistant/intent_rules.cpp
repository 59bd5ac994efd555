// The intent rules: the 35 patterns, the 15 tests and the rule table.
//
// Chinese requests are recognised by case-sensitive patterns searched
// anywhere in the sentence; English ones by case-insensitive patterns that
// must stand on ASCII word boundaries (searchBounded), tried only when the
// Chinese pattern did not match. Patterns are compiled once per process
// (function-local statics, so concurrent first calls build them once). None
// of them can match the empty text, so the helper's limits never come near.
#include "assistant/intent_rules.h"

#include <array>
#include <string>

#include "assistant/intent_detail.h"
#include "assistant/text16.h"

namespace kiv::ai_planner {

namespace detail {

namespace {

// ASCII "0"-"9", "A"-"Z", "a"-"z" and "_": every other unit, Chinese
// characters and white space included, is a boundary.
bool isAsciiWord(char16_t u) {
  return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'_';
}

bool standsOnBoundaries(std::u16string_view text, text16::Match m) {
  // A match at the start or the end of the text has that side free; otherwise the unit next to it
  // must not be a word unit. Example: in "blist projects", "list projects" follows b and is
  // rejected.
  return (m.start == 0 || !isAsciiWord(text[m.start - 1])) && (m.end == text.size() || !isAsciiWord(text[m.end]));
}

}  // namespace

bool searchBounded(std::u16string_view text, const text16::Regex& pattern) {
  // The first match is tried, then later ones; a rejected match is never shortened, only searched
  // past.
  std::optional<text16::Match> m = pattern.search(text);
  while (m) {
    if (standsOnBoundaries(text, *m)) return true;
    const std::size_t end = m->end;
    // A rejected match that reaches the end leaves nothing after it to search, so the result is
    // false.
    if (end >= text.size()) return false;
    if (m->start == end) {
      // After an empty match, the search is repeated at its end with the third argument set, and
      // only when that finds nothing is it repeated one unit further on.
      m = pattern.search(text, end, true);
      if (!m) m = pattern.search(text, end + 1);
    } else {
      // A non-empty rejected match resumes at its end, so matches that start inside it are
      // skipped.
      m = pattern.search(text, end);
    }
  }
  return false;
}

const std::vector<PatternSource>& patternSources() {
  static const std::vector<PatternSource> sources = [] {
    // The dot and white-space classes come from text16 as text and are pasted into each source
    // that needs them.
    const std::string dot(text16::kJsDot);
    const std::string space(text16::kJsSpace);
    // The shared alternation keeps patterns 1, 5 and 6's Chinese partner in step. Example:
    // "列出所有项目" matches pattern 1 with 列出, then 所有 as two units of the allowed four, then 项目.
    const std::string chineseList = "(列出|查看|显示|有哪些|所有)";
    const std::string pointWords = "(勘察点|点位|钻孔|孔位)";
    return std::vector<PatternSource>{
        {chineseList + dot + "{0,4}项目", false},                          // 1 project.list
        {"list" + space + "+projects?", true},                              // 2
        {"(新建|创建|添加|建一个)" + dot + "{0,4}项目", false},            // 3 project.create
        {"(create|new)" + space + "+project", true},                        // 4
        {chineseList + dot + "{0,4}" + pointWords, false},                  // 5 surveyPoint.list
        {"list" + space + "+(survey" + space + "+)?points?", true},         // 6
        {"(添加|新增|加一个|插入)" + dot + "{0,4}" + pointWords, false},   // 7 surveyPoint.create
        {"add" + space + "+(survey" + space + "+)?point", true},            // 8
        {"(质量检查|数据检查|检查一下|检查数据|查一下问题|质检)", false},  // 9 quality.check
        {"quality" + space + "+check", true},                               // 10
        {"(生成|出一份|导出|做一份)" + dot + "{0,6}(报告|成果|报表)", false},  // 11 report.generate
        {"(generate|export)" + space + "+report", true},                    // 12
        {"(备份|导出备份|打包备份)", false},                               // 13 backup.create
        {"(backup|archive)", true},                                         // 14
        {"(截图|导出图|保存地图图片)", false},                             // 15 map.exportScreenshot
        {"screenshot", true},                                               // 16
        {"(切换|换成|改为)" + dot + "{0,6}(卫星|地形|影像|底图|在线图)", false},  // 17 map.switchBasemap
        {"switch" + space + "+(basemap|layer)", true},                      // 18
        {"(离线)" + dot + "{0,4}(包|地图)", false},                        // 19 offline.listPackages
        {"(下载|删除)", false},                                            // 20 (must not match)
        {"删除" + dot + "{0,6}离线", false},                               // 21 offline.delete
        {"delete" + space + "+offline", true},                              // 22
        {"下载" + dot + "{0,6}离线", false},                               // 23 offline.download
        {"download" + space + "+offline", true},                            // 24
        {"(照片|影像留证)", false},                                        // 25 photo.list
        {"(列出|查看|有哪些)", false},                                     // 26
        {"轨迹", false},                                                   // 27 trajectory.list
        {"(列出|查看|有哪些|显示)", false},                                // 28
        {"(记住|以后都|默认用|记一下)", false},                            // 29 memory.remember
        {"remember", true},                                                 // 30
        {"地形|terrain", true},                                            // 31 basemap source
        {"在线|osm|street", true},                                         // 32
        {"探井|test_?pit", true},                                          // 33 point type
        {"静力|静探|cpt", true},                                           // 34
        {"([A-Za-z]{1,4}[-_]?\\d{1,4})", false},                           // 35 point code
    };
  }();
  return sources;
}

const std::vector<text16::Regex>& regexes() {
  // The patterns are compiled from patternSources in the same order, so pattern n sits at index n
  // - 1 of both tables.
  static const std::vector<text16::Regex> compiled = [] {
    std::vector<text16::Regex> out;
    out.reserve(patternSources().size());
    // The second argument is the case flag, so the English patterns, the basemap source patterns
    // and the point-type patterns ignore case.
    for (const PatternSource& p : patternSources()) out.emplace_back(p.source, p.caseInsensitive);
    return out;
  }();
  return compiled;
}

namespace {

bool found(std::u16string_view text, int n) { return pattern(n).found(text); }

// The Chinese pattern, or else the English one on word boundaries.
bool chineseOrEnglish(std::u16string_view text, int chinese, int english) {
  // The Chinese pattern short-circuits, so the bounded English search runs only when it fails.
  return found(text, chinese) || searchBounded(text, pattern(english));
}

// Each of these tests pairs a Chinese pattern with the English pattern numbered one after it.
bool testProjectList(std::u16string_view t) { return chineseOrEnglish(t, 1, 2); }
bool testProjectCreate(std::u16string_view t) { return chineseOrEnglish(t, 3, 4); }
bool testSurveyPointList(std::u16string_view t) { return chineseOrEnglish(t, 5, 6); }
bool testSurveyPointCreate(std::u16string_view t) { return chineseOrEnglish(t, 7, 8); }
bool testQualityCheck(std::u16string_view t) { return chineseOrEnglish(t, 9, 10); }
bool testReportGenerate(std::u16string_view t) { return chineseOrEnglish(t, 11, 12); }
bool testBackupCreate(std::u16string_view t) { return chineseOrEnglish(t, 13, 14); }
bool testMapScreenshot(std::u16string_view t) { return chineseOrEnglish(t, 15, 16); }
bool testMapSwitchBasemap(std::u16string_view t) { return chineseOrEnglish(t, 17, 18); }
// Listing offline packages requires that neither 下载 nor 删除 appears, so "删除离线包" matches only the
// delete rule and "下载离线地图" only the download rule.
bool testOfflineList(std::u16string_view t) { return found(t, 19) && !found(t, 20); }
bool testOfflineDelete(std::u16string_view t) { return chineseOrEnglish(t, 21, 22); }
bool testOfflineDownload(std::u16string_view t) { return chineseOrEnglish(t, 23, 24); }
// Both patterns must appear somewhere, in any order: "查看照片" and "照片有哪些" match, while "照片" alone
// does not.
bool testPhotoList(std::u16string_view t) { return found(t, 25) && found(t, 26); }
// This works like the photo test, but 显示 also counts as a listing verb here.
bool testTrajectoryList(std::u16string_view t) { return found(t, 27) && found(t, 28); }
bool testMemoryRemember(std::u16string_view t) { return chineseOrEnglish(t, 29, 30); }

}  // namespace

const std::vector<IntentRule>& rules() {
  // The table order becomes the order of operations in the intent, and it decides which output
  // wins when several rules match.
  static const std::vector<IntentRule> table{
      {"project.list", "列出项目", testProjectList, extractProjectList},
      {"project.create", "新建项目", testProjectCreate, extractProjectCreate},
      {"surveyPoint.list", "列出勘察点", testSurveyPointList, extractSurveyPointList},
      {"surveyPoint.create", "添加勘察点", testSurveyPointCreate, extractSurveyPointCreate},
      {"quality.check", "质量检查", testQualityCheck, extractQualityCheck},
      {"report.generate", "生成报告", testReportGenerate, extractReportGenerate},
      {"backup.create", "导出备份", testBackupCreate, extractBackupCreate},
      {"map.exportScreenshot", "导出地图截图", testMapScreenshot, extractMapScreenshot},
      {"map.switchBasemap", "切换底图", testMapSwitchBasemap, extractMapSwitchBasemap},
      {"offline.listPackages", "列出离线地图包", testOfflineList, extractOfflineList},
      {"offline.delete", "删除离线地图包", testOfflineDelete, extractOfflineDelete},
      {"offline.download", "下载离线地图包", testOfflineDownload, extractOfflineDownload},
      {"photo.list", "列出照片", testPhotoList, extractPhotoList},
      {"trajectory.list", "列出轨迹", testTrajectoryList, extractTrajectoryList},
      {"memory.remember", "记住偏好", testMemoryRemember, extractMemoryRemember},
  };
  return table;
}

}  // namespace detail

const std::vector<RuleDescriptor>& ruleDescriptors() {
  // Each lambda captures the plain test function, not the rule, and widens the UTF-8 text on each
  // call, so callers test with narrow strings.
  static const std::vector<RuleDescriptor> descriptors = [] {
    std::vector<RuleDescriptor> out;
    for (const detail::IntentRule& rule : detail::rules()) {
      const auto test = rule.test;
      out.push_back({rule.id, rule.title, [test](const std::string& text) { return test(text16::widen(text)); }});
    }
    return out;
  }();
  return descriptors;
}

bool hasCjk(std::string_view text) {
  for (const char16_t u : text16::widen(text)) {
    // Only units from U+4E00 to U+9FA5 count, so text made only of CJK punctuation such as "，" or
    // "：" gives false.
    if (u >= 0x4E00 && u <= 0x9FA5) return true;
  }
  return false;
}

}  // namespace kiv::ai_planner
