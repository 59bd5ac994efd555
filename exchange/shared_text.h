// An immutable text that copies share instead of duplicating.
//
// A GPX track element gives one track per segment, all with the element's
// name. Held as a plain string, a name of 100 KB over 3,000 one-point
// segments would cost 300 MB before anything is written; shared, it costs
// its own size once. Reads go through str() or view(); an empty text holds
// no storage at all.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kiv::io {

class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text) : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}

  const std::string& str() const {
    static const std::string kEmpty;
    return text_ ? *text_ : kEmpty;
  }
  std::string_view view() const { return str(); }
  bool empty() const { return text_ == nullptr; }

  friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }
  friend std::string operator+(const SharedText& a, std::string_view b) {
    std::string out = a.str();
    out += b;
    return out;
  }

 private:
  std::shared_ptr<const std::string> text_;
};

}  // namespace kiv::io
