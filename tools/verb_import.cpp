// kivtool import-json FILE: prints the full import result of the file, the
// text importFileJson returns (format by extension, encoding, size limit
// and all). For measuring what an import costs outside a JavaScript host.
#include <cstdio>

#include "exchange/import.h"
#include "tools/exchange_records.h"
#include "tools/verbs.h"

namespace {

int runImportJson(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: kivtool import-json FILE\n", stderr);
    return 2;
  }
  return kivtool::runExchangeVerb([&] { return kiv::io::importFileToJson(argv[1]); });
}

const kivtool::Registration kImportJson("import-json", "FILE", runImportJson);

}  // namespace
