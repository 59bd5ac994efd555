// Standard base64 (RFC 4648 section 4): the alphabet A-Z a-z 0-9 + /, "="
// padding to a multiple of four characters, no line breaks. What Node's
// Buffer.from(text, 'base64') reads back to the same bytes.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

std::string base64Encode(std::string_view bytes);

}  // namespace kiv
