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

// The message of the std::runtime_error (JSON errors included) a call throws.
template <typename F>
std::string failure(F&& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no std::runtime_error)";
}

}  // namespace kiv_test
