// Byte-wise text functions shared by the survey file readers and writers.
//
// Every function works on bytes: UTF-8 passes through untouched, nothing is
// decoded, and case folding touches only the ASCII letters. White space is
// the ASCII set tab, line feed, vertical tab, form feed, carriage return and
// blank; the no-break space and a byte-order mark are ordinary bytes.
// Only the readers' entry drops a byte-order mark, and only at the very
// start of a text (withoutByteOrderMark).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv::io {

// True for the bytes 9 to 13 and 32.
inline bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The view without its leading and trailing white space.
std::string_view trimView(std::string_view text);
std::string trim(std::string_view text);

// A copy of the same length with "A".."Z" made "a".."z".
std::string lowerAscii(std::string_view text);

// ECMAScript-like parseFloat over the C library's reading: trims the text,
// then reads the longest prefix that strtod accepts (decimal with "." as the
// point whatever the process locale, "0x" hexadecimal, inf, infinity, nan in
// any case); NaN when the trimmed text is empty or no prefix reads.
double jsParseFloat(std::string_view text);

// The same reading without the trimming, from the first byte of `text` and
// never past its end: NaN when the text does not begin with a number.
double readNumberPrefix(std::string_view text);

// The text without a UTF-8 byte-order mark (EF BB BF) at its very start.
// Spreadsheets save "CSV UTF-8" with one and GIS tools often write one
// before JSON and XML; kept, it would glue itself to the first header cell
// or make the JSON unreadable. A mark anywhere else is an ordinary byte.
std::string_view withoutByteOrderMark(std::string_view text);

std::string joinWith(const std::vector<std::string>& texts, std::string_view separator);

}  // namespace kiv::io
