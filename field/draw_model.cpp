// Texts, built-in styles, symbol library and default clock of the drawing
// module. The name tables are indexed by the enumerators' values; a value
// outside a table falls back to its first text.
#include "field/draw_model.h"

#include <array>
#include <chrono>

#include "core/iso_time.h"

namespace kiv::draw {

namespace {

constexpr std::array<const char*, 5> kGeomTypeNames = {"point", "line", "polygon", "circle", "rectangle"};
constexpr std::array<const char*, 9> kDrawToolNames = {
    "none",      "point",           "line",         "polygon",         "circle",
    "rectangle", "measure_distance", "measure_area", "measure_bearing",
};

constexpr const char* kDefaultColor = "#1D6FE0";

// The name at the enumerator's value, or the table's first name.
template <typename Enum, std::size_t N>
const char* nameOf(const std::array<const char*, N>& names, Enum value) {
  const auto index = static_cast<std::int32_t>(value);
  return index >= 0 && static_cast<std::size_t>(index) < N ? names[static_cast<std::size_t>(index)] : names[0];
}

template <typename Enum, std::size_t N>
std::optional<Enum> parseName(const std::array<const char*, N>& names, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (text == names[i]) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

}  // namespace

const char* geomTypeName(GeomType type) { return nameOf(kGeomTypeNames, type); }

const char* drawToolName(DrawTool tool) { return nameOf(kDrawToolNames, tool); }

std::optional<GeomType> parseGeomType(std::string_view text) { return parseName<GeomType>(kGeomTypeNames, text); }

std::optional<DrawTool> parseDrawTool(std::string_view text) { return parseName<DrawTool>(kDrawToolNames, text); }

GeoStyle lineStyle() {
  GeoStyle style;
  style.color = kDefaultColor;
  style.width = 2;
  return style;
}

GeoStyle areaStyle() {
  GeoStyle style = lineStyle();
  style.fillOpacity = 0.2;
  style.fillColor = kDefaultColor;
  return style;
}

const std::vector<SymbolDef>& symbolLibrary() {
  static const std::vector<SymbolDef> kSymbols = {
      {"BH", "钻孔", "勘探孔", GeomType::Point, "\u25CB"},
      {"TP", "探井", "勘探孔", GeomType::Point, "\u25A1"},
      {"CPT", "静力触探孔", "勘探孔", GeomType::Point, "\u25B3"},
      {"DPT", "动力触探孔", "勘探孔", GeomType::Point, "\u25C7"},
      {"SP", "取样点", "勘探孔", GeomType::Point, "\u2B21"},
      {"WL", "水位观测孔", "勘探孔", GeomType::Point, "\u25CE"},
      {"CP_A", "A等控制点", "控制点", GeomType::Point, "\u2605"},
      {"CP_B", "B等控制点", "控制点", GeomType::Point, "\u2606"},
      {"CP_C", "C等控制点", "控制点", GeomType::Point, "\u25C6"},
      {"STRATUM", "地层界线", "地质", GeomType::Line, ""},
      {"FAULT", "断层", "地质", GeomType::Line, ""},
      {"OUTCROP", "露头", "地质", GeomType::Point, "\u25B2"},
  };
  return kSymbols;
}

// Whole seconds, so the milliseconds of the text are always "000".
std::string defaultClock() {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return kiv::isoFromMillis(std::chrono::duration_cast<std::chrono::milliseconds>(seconds.time_since_epoch()).count());
}

}  // namespace kiv::draw
