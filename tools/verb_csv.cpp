// kivtool csv-read FILE [DELIMITER]: reads a CSV survey file as the import
// does (header columns recognised, nothing supplied by the caller) and
// prints its points as a JSON array, one line.
// kivtool csv-write [DELIMITER] < JSON array of points: prints the points as
// CSV. The delimiter is one byte, "," when not given. For oracle tests
// against other CSV readers.
#include <cstring>
#include <string>

#include "core/fs.h"
#include "exchange/csv.h"
#include "exchange/records_json.h"
#include "tools/exchange_records.h"
#include "tools/verbs.h"

namespace {

// A one-byte delimiter argument, or ',' when absent; '\0' for a bad one.
char delimiterArg(int argc, char** argv, int index) {
  if (argc <= index) return ',';
  return std::strlen(argv[index]) == 1 ? argv[index][0] : '\0';
}

int runCsvRead(int argc, char** argv) {
  const char delimiter = delimiterArg(argc, argv, 2);
  if (argc < 2 || argc > 3 || delimiter == '\0') {
    std::fputs("usage: kivtool csv-read FILE [DELIMITER]\n", stderr);
    return 2;
  }
  return kivtool::runExchangeVerb([&] {
    const std::string text = kiv::fs::readFileUtf8(argv[1]);
    return kivtool::recordsJsonLine(kiv::io::csvToPoints(text, kiv::io::CsvColumnMap{}, delimiter));
  });
}

int runCsvWrite(int argc, char** argv) {
  const char delimiter = delimiterArg(argc, argv, 1);
  if (argc > 2 || delimiter == '\0') {
    std::fputs("usage: kivtool csv-write [DELIMITER] < JSON points\n", stderr);
    return 2;
  }
  return kivtool::runExchangeVerb([&] {
    const kiv::json::Value input = kiv::json::parse(kivtool::readStandardInput());
    return kiv::io::pointsToCsv(kivtool::csvPointsFromJson(input), delimiter);
  });
}

const kivtool::Registration kRead("csv-read", "FILE [DELIMITER]", runCsvRead);
const kivtool::Registration kWrite("csv-write", "[DELIMITER] < JSON points", runCsvWrite);

}  // namespace
