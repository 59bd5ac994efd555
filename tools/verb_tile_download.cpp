// kivtool tile-download: makes an offline tile package from a folder of
// tiles instead of the network, for the demo and the tests.
//
//   kivtool tile-download REGISTRY OUTPUT_DIR TILE_FOLDER SOURCE_ID
//                         MINZOOM MAXZOOM MINLON MINLAT MAXLON MAXLAT [API_KEY]
//
// The fetch function answers a tile URL with TILE_FOLDER/z/x/y.png: z, x
// and y are taken from the TILEMATRIX, TILECOL and TILEROW parameters when
// the URL has them, else from its last three path components. A missing
// file is a 404. Prints the new package record as JSON; a failure prints
// its message and exits with 1.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "core/fs.h"
#include "core/json.h"
#include "exchange/offline_tile_manager.h"
#include "tools/verbs.h"

namespace {

namespace ot = kiv::offline_tiles;

// The value of query parameter `name` ("" when absent).
std::string queryValue(const std::string& url, const std::string& name) {
  for (const char joint : {'?', '&'}) {
    const std::string key = std::string(1, joint) + name + "=";
    const std::size_t at = url.find(key);
    if (at == std::string::npos) continue;
    const std::size_t begin = at + key.size();
    return url.substr(begin, url.find('&', begin) - begin);
  }
  return "";
}

// "z/x/y" of a tile URL, as described in the header.
std::string tileKey(const std::string& url) {
  const std::string z = queryValue(url, "TILEMATRIX");
  if (!z.empty()) return z + "/" + queryValue(url, "TILECOL") + "/" + queryValue(url, "TILEROW");
  std::string path = url.substr(0, url.find('?'));
  if (path.ends_with(".png")) path.resize(path.size() - 4);
  std::size_t at = path.size();
  for (int slashes = 0; slashes < 3 && at != std::string::npos && at > 0; ++slashes) at = path.rfind('/', at - 1);
  return at == std::string::npos ? path : path.substr(at + 1);
}

ot::TileResponse fetchFromFolder(const std::string& folder, const ot::TileRequest& request) {
  const std::string path = folder + "/" + tileKey(request.url) + ".png";
  if (!kiv::fs::exists(path)) return {false, 404, ""};
  return {true, 200, kiv::fs::readFileUtf8(path)};
}

int run(int argc, char** argv) {
  if (argc != 11 && argc != 12) {
    std::fputs(
        "usage: kivtool tile-download REGISTRY OUTPUT_DIR TILE_FOLDER SOURCE_ID MINZOOM MAXZOOM "
        "MINLON MINLAT MAXLON MAXLAT [API_KEY]\n",
        stderr);
    return 2;
  }
  const std::string tileFolder = argv[3];
  ot::ManagerDeps deps;
  deps.fetch = [tileFolder](const ot::TileRequest& request) { return fetchFromFolder(tileFolder, request); };
  try {
    ot::OfflineTileManager manager(std::string(argv[1]), deps);
    ot::DownloadOptions options;
    options.outputDir = argv[2];
    options.sourceId = argv[4];
    options.minZoom = std::atoi(argv[5]);
    options.maxZoom = std::atoi(argv[6]);
    options.bounds = {std::strtod(argv[7], nullptr), std::strtod(argv[8], nullptr), std::strtod(argv[9], nullptr),
                      std::strtod(argv[10], nullptr)};
    if (argc == 12) options.apiKey = argv[11];
    const ot::TilePackage package = manager.createImagePackage(options, nullptr);
    std::printf("%s\n", ot::toJson(package).dump().c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kivtool tile-download: %s\n", e.what());
    return 1;
  }
}

const kivtool::Registration kRegistration(
    "tile-download", "REGISTRY OUTPUT_DIR TILE_FOLDER SOURCE_ID MINZOOM MAXZOOM MINLON MINLAT MAXLON MAXLAT [KEY]", run);

}  // namespace
