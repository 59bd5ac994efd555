// kivtool geojson-points < JSON points: prints the points as one GeoJSON
// FeatureCollection. kivtool geojson-track < JSON tracks: prints each track
// as one GeoJSON Feature, one per line. For checking the writers with
// GeoJSON validators and GDAL.
#include <cstdio>
#include <string>

#include "exchange/geojson.h"
#include "tools/exchange_records.h"
#include "tools/verbs.h"

namespace {

int runPoints(int argc, char**) {
  if (argc != 1) {
    std::fputs("usage: kivtool geojson-points < JSON points\n", stderr);
    return 2;
  }
  return kivtool::runExchangeVerb([] {
    const kiv::json::Value input = kiv::json::parse(kivtool::readStandardInput());
    return kiv::io::pointsToGeoJson(kivtool::csvPointsFromJson(input)) + "\n";
  });
}

int runTracks(int argc, char**) {
  if (argc != 1) {
    std::fputs("usage: kivtool geojson-track < JSON tracks\n", stderr);
    return 2;
  }
  return kivtool::runExchangeVerb([] {
    const kiv::json::Value input = kiv::json::parse(kivtool::readStandardInput());
    std::string out;
    for (const kiv::io::GpxTrack& track : kivtool::gpxTracksFromJson(input)) out += kiv::io::trackToGeoJson(track) + "\n";
    return out;
  });
}

const kivtool::Registration kPoints("geojson-points", "< JSON points", runPoints);
const kivtool::Registration kTracks("geojson-track", "< JSON tracks (one Feature a line)", runTracks);

}  // namespace
