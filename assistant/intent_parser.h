// The intent parser: one sentence of a user's request, Chinese or English,
// to an Intent. Purely rule-based and deterministic: the sentence is decoded
// once (lenient decoder) and trimmed of JavaScript white space; all 15 rule
// tests run first, then the matching rules' extractors in table order, and
// the parser only merges what they return (later inputs overwrite earlier
// ones in place, questions and actions are kept once each, the first output
// named wins). Stateless; no text or context makes it throw.
#pragma once

#include <string_view>

#include "assistant/intent.h"

namespace kiv::ai_planner {

class IntentParser {
 public:
  Intent parse(std::string_view text, const ParserContext& context) const;
};

}  // namespace kiv::ai_planner
