// The message of the std::invalid_argument a call throws, for comparing
// refusals with their exact texts.
#pragma once

#include <stdexcept>
#include <string>

namespace kiv_test {

template <typename F>
std::string refusal(F&& f) {
  try {
    f();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "(no std::invalid_argument)";
}

}  // namespace kiv_test
