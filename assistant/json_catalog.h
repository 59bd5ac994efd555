// The tool catalog and the memory view that plannerPlanJson fills from the
// host's JSON documents (catalogJson, memoryJson), for one call.
//
// Catalog: a JSON array of tool descriptions; a later tool with the same id
// replaces an earlier one whole. Memory: a JSON array of entries
// {scope, key, record}; an entry that is no object or lacks one of the three
// members is skipped, a "key" (tested first) or "scope" that is no string
// throws the JSON accessor's "值不是字符串类型", and a later entry with the
// same scope and key replaces an earlier one. Memories are keyed by the
// pair (scope, key), not by one joined text, so scope "x" with key "y::z"
// is never found as scope "x::y" with key "z".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "assistant/tool_catalog.h"
#include "core/json.h"

namespace kiv_napi {

class JsonToolCatalog : public kiv::ai_planner::ToolCatalog {
 public:
  JsonToolCatalog() = default;
  // Throws "值不是数组类型" when the document is no array.
  explicit JsonToolCatalog(const kiv::json::Value& document);
  const kiv::ai_planner::ToolSpec* get(const std::string& toolId) const override;

 private:
  std::map<std::string, kiv::ai_planner::ToolSpec> tools_;
};

class JsonMemoryView : public kiv::ai_planner::MemoryView {
 public:
  JsonMemoryView() = default;
  // Throws "值不是数组类型" or "值不是字符串类型" as above.
  explicit JsonMemoryView(const kiv::json::Value& document);
  std::optional<kiv::ai_planner::MemoryRecordView> get(const std::string& scope, const std::string& key) const override;

 private:
  std::map<std::pair<std::string, std::string>, kiv::ai_planner::MemoryRecordView> records_;
};

}  // namespace kiv_napi
