// One field of a CSV line as the kernel's CSV writers write it (the survey
// point CSV and the photo index): a text holding the delimiter, a double
// quote, a line feed or a carriage return is enclosed in double quotes with
// its quotes doubled; any other text, formula-like ones included, is
// written as it is.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

void appendCsvField(std::string& out, std::string_view text, char delimiter = ',');

}  // namespace kiv
