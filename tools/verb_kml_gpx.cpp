// kivtool kml-read FILE / gpx-read FILE: reads a KML or GPX file as the
// import does and prints its features or tracks as a JSON array, one line.
// kivtool kml-write [DOCUMENT-NAME] < JSON features, gpx-write < JSON tracks:
// prints the records as a KML or GPX document. For oracle tests against
// other readers and for the reader benchmark.
#include <cstdio>
#include <string>

#include "core/fs.h"
#include "exchange/gpx.h"
#include "exchange/kml.h"
#include "exchange/records_json.h"
#include "tools/exchange_records.h"
#include "tools/verbs.h"

namespace {

int usage(const char* text) {
  std::fprintf(stderr, "usage: kivtool %s\n", text);
  return 2;
}

int runKmlRead(int argc, char** argv) {
  if (argc != 2) return usage("kml-read FILE");
  return kivtool::runExchangeVerb([&] {
    return kivtool::recordsJsonLine(kiv::io::parseKml(kiv::fs::readFileUtf8(argv[1])));
  });
}

int runGpxRead(int argc, char** argv) {
  if (argc != 2) return usage("gpx-read FILE");
  return kivtool::runExchangeVerb([&] {
    return kivtool::recordsJsonLine(kiv::io::parseGpx(kiv::fs::readFileUtf8(argv[1])));
  });
}

int runKmlWrite(int argc, char** argv) {
  if (argc > 2) return usage("kml-write [DOCUMENT-NAME] < JSON features");
  const std::string documentName = argc == 2 ? argv[1] : "";
  return kivtool::runExchangeVerb([&] {
    const kiv::json::Value input = kiv::json::parse(kivtool::readStandardInput());
    return kiv::io::serializeKml(kivtool::kmlFeaturesFromJson(input), documentName);
  });
}

int runGpxWrite(int argc, char**) {
  if (argc != 1) return usage("gpx-write < JSON tracks");
  return kivtool::runExchangeVerb([] {
    const kiv::json::Value input = kiv::json::parse(kivtool::readStandardInput());
    return kiv::io::serializeGpx(kivtool::gpxTracksFromJson(input));
  });
}

const kivtool::Registration kKmlRead("kml-read", "FILE", runKmlRead);
const kivtool::Registration kGpxRead("gpx-read", "FILE", runGpxRead);
const kivtool::Registration kKmlWrite("kml-write", "[DOCUMENT-NAME] < JSON features", runKmlWrite);
const kivtool::Registration kGpxWrite("gpx-write", "< JSON tracks", runGpxWrite);

}  // namespace
