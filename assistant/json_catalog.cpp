// The JSON-backed tool catalog and memory view (see json_catalog.h).
#include "assistant/json_catalog.h"

namespace kiv_napi {

using kiv::json::Value;

// Each array item becomes a ToolSpec through toolSpecFromJson, and the map is keyed by its id, so
// a later duplicate overwrites the earlier entry.
JsonToolCatalog::JsonToolCatalog(const Value& document) {
  for (const Value& item : document.asArray()) {
    kiv::ai_planner::ToolSpec spec = kiv::ai_planner::toolSpecFromJson(item);
    // The id is copied before the spec is moved, because the order in which arguments are
    // evaluated is unspecified and `spec.id` could otherwise be read after the move.
    std::string id = spec.id;
    tools_.insert_or_assign(std::move(id), std::move(spec));
  }
}

// The pointer refers into the map and stays valid as long as this catalog is alive.
const kiv::ai_planner::ToolSpec* JsonToolCatalog::get(const std::string& toolId) const {
  const auto it = tools_.find(toolId);
  return it == tools_.end() ? nullptr : &it->second;
}

JsonMemoryView::JsonMemoryView(const Value& document) {
  for (const Value& entry : document.asArray()) {
    const Value* scope = entry.find("scope");
    const Value* key = entry.find("key");
    const Value* record = entry.find("record");
    // Entries missing any of the three members are skipped without touching the others, so one
    // incomplete entry does not stop the rest.
    if (scope == nullptr || key == nullptr || record == nullptr) continue;
    kiv::ai_planner::MemoryRecordView view = kiv::ai_planner::memoryRecordFromJson(*record);
    // Reading the key in its own statement makes it go before the scope, so a key that is no
    // string raises its kind error first.
    const std::string& keyText = key->asString();
    records_.insert_or_assign(std::make_pair(scope->asString(), keyText), std::move(view));
  }
}

std::optional<kiv::ai_planner::MemoryRecordView> JsonMemoryView::get(const std::string& scope,
                                                                     const std::string& key) const {
  const auto it = records_.find(std::make_pair(scope, key));
  if (it == records_.end()) return std::nullopt;
  // Returns a copy, so the caller never holds a reference into the map.
  return it->second;
}

}  // namespace kiv_napi
