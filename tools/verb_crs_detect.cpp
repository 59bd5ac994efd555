// kivtool crs-detect < JSON array of samples {lat?, lon?, x?, y?}: prints
// the proposed coordinate system as the import result's "crsInfo" object.
// For checking the proposed zone codes against PROJ's registry.
#include <string>
#include <vector>

#include "exchange/crs_detect.h"
#include "exchange/records_json.h"
#include "tools/exchange_records.h"
#include "tools/verbs.h"

namespace {

int runCrsDetect(int argc, char**) {
  if (argc != 1) {
    std::fputs("usage: kivtool crs-detect < JSON samples\n", stderr);
    return 2;
  }
  return kivtool::runExchangeVerb([] {
    const kiv::json::Value input = kiv::json::parse(kivtool::readStandardInput());
    std::vector<kiv::io::CrsSample> samples;
    for (const kiv::json::Value& item : input.asArray()) {
      samples.push_back({kivtool::optionalNumber(item, "lat"), kivtool::optionalNumber(item, "lon"),
                         kivtool::optionalNumber(item, "x"), kivtool::optionalNumber(item, "y")});
    }
    return kiv::io::crsDetectionToJson(kiv::io::detectCrsType(samples)).dump() + "\n";
  });
}

const kivtool::Registration kRegistration("crs-detect", "< JSON samples", runCrsDetect);

}  // namespace
