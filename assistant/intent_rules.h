// The intent parser's vocabulary, as a read-only public list: the 15 rules
// with their operation ids, Chinese titles and tests on UTF-8 text, and the
// test for Chinese characters. Nothing in the kernel calls these; the parser
// uses the rule table itself (intent_detail.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::ai_planner {

struct RuleDescriptor {
  std::string id;
  std::string title;
  // Decodes its argument with the lenient decoder and runs the rule's test
  // on it as it stands (no trimming).
  std::function<bool(const std::string&)> test;
};

// The 15 rules in table order, built once.
const std::vector<RuleDescriptor>& ruleDescriptors();

// Whether the decoded text holds a unit from U+4E00 to U+9FA5.
bool hasCjk(std::string_view text);

}  // namespace kiv::ai_planner
