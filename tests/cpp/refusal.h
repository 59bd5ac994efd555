// The message of the exception of type E (std::invalid_argument unless
// named) a call throws, for comparing refusals with their exact texts.
#pragma once

#include <stdexcept>
#include <string>

namespace kiv_test {

template <typename E = std::invalid_argument, typename F>
std::string refusal(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "(no exception of the expected type)";
}

}  // namespace kiv_test
