// The public UTF-8 form of the intent parser's point-code reader: the first
// code such as "ZK01" or "zk_1" in a text, upper-cased with "_" removed.
// Nothing in the kernel calls it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::ai_planner {

std::optional<std::string> extractPointCode(std::string_view text);

}  // namespace kiv::ai_planner
