// Package download with fake fetch functions: request checks and the tile
// cap, URL forms and the hidden key, refused bodies and ids, cancellation,
// clean-up after every failure, the package-file bound in the final sum,
// and the search for missing tiles. The checksum of a downloaded package
// is compared with an independent one in tests/js/tile_download.test.mjs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/json.h"
#include "exchange/offline_tile_manager.h"
#include "exchange/tile_download.h"
#include "tests/cpp/child_process.h"
#include "tests/cpp/refusal.h"
#include "tests/cpp/scratch_dir.h"

namespace {

namespace ot = kiv::offline_tiles;
namespace stdfs = std::filesystem;
using kiv_test::refusal;
using kiv_test::ScratchDir;

// The 13-byte body every fake fetch returns unless a test replaces it; the size and progress-speed
// expectations below are multiples of this length.
const std::string kPng("\x89PNG\r\n\x1a\n-tile", 13);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Returns the message of the std::runtime_error thrown by f; when nothing of that type is thrown,
// it returns "(no exception of the expected type)", which the accepted-body cases compare against.
std::string failure(const std::function<void()>& f) { return refusal<std::runtime_error>(f); }

// A fetch that records every URL and answers with `body`.
struct FakeFetch {
  // Each fetched URL, in call order; tests count these to see how far a download got before it
  // stopped.
  std::vector<std::string> urls;
  // Copied out on every call, so a test that changes it before building the manager changes every
  // tile's answer.
  ot::TileResponse response{true, 200, kPng};
  // The fetch lambda captures this, so the FakeFetch must outlive any manager built from these
  // deps; id becomes every package id, which lets tests name folders such as out/pkg-1 in advance.
  ot::ManagerDeps deps(const std::string& id = "pkg-1") {
    ot::ManagerDeps d;
    d.fetch = [this](const ot::TileRequest& request) {
      urls.push_back(request.url);
      return response;
    };
    d.uuid = [id] { return id; };
    // A fixed clock text, so package names and createdAt can be compared exactly.
    d.nowIso = [] { return std::string("2024-01-02T03:04:05.006Z"); };
    return d;
  }
};

// A box strictly inside tiles [c0, c0 + cols) x [r0, r0 + rows) at zoom z.
ot::TileBounds tileBox(int z, int c0, int r0, int cols, int rows) {
  // nw is the top-left tile and se the bottom-right one; the box spans from nw's west and north
  // edges to se's east and south edges.
  const ot::TileBounds nw = ot::tileToBounds(c0, r0, z);
  const ot::TileBounds se = ot::tileToBounds(c0 + cols - 1, r0 + rows - 1, z);
  // Moving each edge inward by eps keeps the box from touching neighbouring tiles, so the estimate
  // is exactly cols * rows; for example, tileBox(10, 100, 200, 3, 5) counts 15.
  const double eps = 1e-7;
  return {nw.minLon + eps, se.minLat + eps, se.maxLon - eps, nw.maxLat - eps};
}

ot::DownloadOptions request(const ScratchDir& dir, const std::string& source, ot::TileBounds bounds, int minZoom,
                            int maxZoom) {
  ot::DownloadOptions o;
  o.bounds = bounds;
  o.minZoom = minZoom;
  o.maxZoom = maxZoom;
  o.sourceId = source;
  // An absolute path under the scratch folder; a relative outputDir is refused before any fetch.
  o.outputDir = dir.file("out");
  return o;
}

TEST(TileDownloadChecks, BoundsZoomAndEstimates) {
  const ot::OfflineTileManager m;
  // The rejects are each coordinate out of range, a minimum above its maximum, NaN and infinity.
  for (const ot::TileBounds& bad : {ot::TileBounds{-181, 0, 0, 1}, ot::TileBounds{0, 0, 181, 1},
                                    ot::TileBounds{0, -91, 1, 1}, ot::TileBounds{0, 0, 1, 91},
                                    ot::TileBounds{2, 0, 1, 1}, ot::TileBounds{0, 2, 1, 1},
                                    ot::TileBounds{kNaN, 0, 1, 1}, ot::TileBounds{0, 0, 1, INFINITY}}) {
    EXPECT_EQ(failure([&] { m.validateBounds(bad); }), "Invalid tile bounds");
  }
  // Both the full world and a box of zero size are accepted.
  m.validateBounds({-180, -90, 180, 90});
  m.validateBounds({5, 5, 5, 5});  // zero width and height pass
  // Rejects a negative minimum, min above max, a maximum past 22, a fractional zoom and NaN.
  for (const auto& [lo, hi] : std::vector<std::pair<double, double>>{{-1, 0}, {3, 2}, {0, 23}, {0.5, 1}, {0, kNaN}}) {
    EXPECT_EQ(failure([&] { m.validateZoom(lo, hi); }), "Invalid zoom range") << lo << " " << hi;
  }
  m.validateZoom(0, 22);
  // The whole world at zooms 0..2 is 1 + 4 + 16 = 21 tiles.
  EXPECT_EQ(m.estimateTileCount({-180, -90, 180, 90}, 0, 2), 1 + 4 + 16);
  EXPECT_EQ(m.estimateTileCount(tileBox(10, 100, 200, 3, 5), 10, 10), 15);
  // 10 tiles at 15 each give 10 * 15 * 1024 = 153600.
  EXPECT_EQ(m.estimateSize(10, 15), 153600);
  for (const auto& [count, kb] : std::vector<std::pair<double, double>>{{-1, 1}, {1, -1}, {kNaN, 1}, {1, INFINITY}}) {
    EXPECT_EQ(failure([&] { m.estimateSize(count, kb); }), "Invalid tile size estimate");
  }
}

TEST(TileDownload, TenThousandTilesAreAcceptedAndOneMoreIsRefused) {
  ScratchDir dir;
  FakeFetch fetch;
  ot::OfflineTileManager m(dir.file("registry.json"), fetch.deps());
  // 73 * 137 = 10001, one tile over the cap.
  const ot::TileBounds tooMany = tileBox(10, 10, 20, 73, 137);  // 10001 tiles
  ASSERT_EQ(m.estimateTileCount(tooMany, 10, 10), 10001);
  EXPECT_EQ(failure([&] { m.createImagePackage(request(dir, "osm", tooMany, 10, 10), nullptr); }),
            "Tile request exceeds 10000 tiles");
  // The cap is checked before any fetch and before outputDir is made.
  EXPECT_TRUE(fetch.urls.empty());
  EXPECT_FALSE(stdfs::exists(dir.file("out")));

  // 100 * 100 = 10000 is exactly the cap and is downloaded in full.
  const ot::TileBounds exactly = tileBox(10, 10, 20, 100, 100);
  ASSERT_EQ(m.estimateTileCount(exactly, 10, 10), 10000);
  const ot::TilePackage p = m.createImagePackage(request(dir, "osm", exactly, 10, 10), nullptr);
  EXPECT_EQ(p.tileCount, 10000);
  EXPECT_EQ(fetch.urls.size(), 10000u);
  // The first and last URLs show columns 10..109 and rows 20..119 in z/x/y order.
  EXPECT_EQ(fetch.urls.front(), "https://tile.openstreetmap.org/10/10/20.png");
  EXPECT_EQ(fetch.urls.back(), "https://tile.openstreetmap.org/10/109/119.png");
}

TEST(TileDownload, KeysAreRequiredSentOnlyToKeyedSourcesAndNeverShown) {
  ScratchDir dir;
  FakeFetch fetch;
  ot::OfflineTileManager m(dir.file("registry.json"), fetch.deps());
  const ot::TileBounds box = tileBox(3, 6, 3, 1, 1);
  // An absent key and an empty key are refused alike, before any fetch.
  for (const std::optional<std::string>& key : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ot::DownloadOptions o = request(dir, "tianditu-satellite", box, 3, 3);
    o.apiKey = key;
    EXPECT_EQ(failure([&] { m.createImagePackage(o, nullptr); }),
              "Tile source requires an API key: tianditu-satellite");
  }
  EXPECT_TRUE(fetch.urls.empty());

  // A key given to a keyless source is not sent.
  ot::DownloadOptions osm = request(dir, "osm", box, 3, 3);
  // osm takes no key, so its URL carries no key part.
  osm.apiKey = "secret";
  m.createImagePackage(osm, nullptr);
  ASSERT_EQ(fetch.urls.size(), 1u);
  EXPECT_EQ(fetch.urls[0], "https://tile.openstreetmap.org/3/6/3.png");

  // A keyed source gets "&tk=" and the key percent-encoded as
  // encodeURIComponent does; a refused tile shows "***" in its place.
  ScratchDir dir2;
  FakeFetch refusing;
  // A failed response makes the only tile fail, so the error message carries the URL.
  refusing.response = {false, 404, ""};
  ot::OfflineTileManager m2(dir2.file("registry.json"), refusing.deps());
  ot::DownloadOptions terrain = request(dir2, "tianditu-terrain", box, 3, 3);
  // A key with a space, reserved characters, a non-ASCII letter and the characters left unescaped.
  terrain.apiKey = "k y+/é~*'()!";
  const std::string message = failure([&] { m2.createImagePackage(terrain, nullptr); });
  ASSERT_EQ(refusing.urls.size(), 1u);
  const std::string shown =
      "https://t0.tianditu.gov.cn/ter_w/wmts?SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=ter&STYLE=default"
      "&TILEMATRIXSET=w&FORMAT=tiles&TILECOL=6&TILEROW=3&TILEMATRIX=3&tk=";
  EXPECT_EQ(refusing.urls[0], shown + "k%20y%2B%2F%C3%A9~*'()!");
  EXPECT_EQ(message, "Tile download failed (404): " + shown + "***");
  EXPECT_EQ(message.find("k y"), std::string::npos);
  // Only the package folder is removed after the failure, and no registry is written, since no
  // package was made.
  EXPECT_TRUE(stdfs::is_empty(dir2.file("out")));  // the package folder is gone, outputDir stays
  EXPECT_FALSE(stdfs::exists(dir2.file("registry.json")));
}

TEST(TileDownload, BodiesThatAreNoImageFailTheTile) {
  // big is 4 MiB plus one byte; its 4 MiB prefix is the largest body accepted.
  const std::string big = kPng + std::string((4u << 20) - kPng.size() + 1, 'x');
  struct Case {
    std::string body;
    bool accepted;
  };
  // The last two bodies differ in one letter, and only the first is accepted.
  const Case cases[] = {{"<html>not found</html>", false},
                        {"", false},
                        {big, false},
                        {big.substr(0, 4u << 20), true},
                        {std::string("\xFF\xD8\xFF\xE0", 4), true},
                        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), true},
                        {std::string("RIFF\x10\0\0\0WEBQVP8 ", 16), false}};
  for (const Case& c : cases) {
    ScratchDir dir;
    FakeFetch fetch;
    fetch.response.body = c.body;
    ot::OfflineTileManager m(dir.file("registry.json"), fetch.deps());
    const std::string message =
        failure([&] { m.createImagePackage(request(dir, "osm", tileBox(2, 1, 1, 1, 1), 2, 2), nullptr); });
    if (c.accepted) {
      EXPECT_EQ(message, "(no exception of the expected type)") << c.body.size();
      // An accepted body is stored byte for byte at z/x/y.png.
      EXPECT_EQ(kiv::fs::readFileUtf8(dir.file("out/pkg-1/2/1/1.png")), c.body);
    } else {
      // The status is 200, so the refusal comes from the body alone, and the package folder is
      // removed.
      EXPECT_EQ(message, "Tile download failed (200): https://tile.openstreetmap.org/2/1/1.png") << c.body.size();
      EXPECT_FALSE(stdfs::exists(dir.file("out/pkg-1")));
    }
  }
}

TEST(TileDownload, CancellingFromTheProgressCallbackStopsAtTheNextTile) {
  ScratchDir dir;
  FakeFetch fetch;
  ot::OfflineTileManager m(dir.file("registry.json"), fetch.deps());
  // 2 * 3 = 6 tiles at zoom 5.
  ot::DownloadOptions o = request(dir, "osm", tileBox(5, 3, 4, 2, 3), 5, 5);
  o.downloadId = "job";
  std::vector<double> done;
  // Progress is reported after each tile; cancelling at the third stops the download before the
  // fourth fetch, so three URLs are recorded.
  const auto onProgress = [&](const ot::DownloadProgress& p) {
    done.push_back(p.done);
    if (p.done == 3) m.cancelDownload("job");
  };
  EXPECT_EQ(failure([&] { m.createImagePackage(o, onProgress); }), "Offline tile download cancelled");
  EXPECT_EQ(fetch.urls.size(), 3u);
  EXPECT_EQ(done, (std::vector<double>{1, 2, 3}));
  EXPECT_FALSE(stdfs::exists(dir.file("out/pkg-1")));
  // The cancelled id stays marked after the failed download, and no package is kept.
  EXPECT_EQ(m.cancelledDownloads, std::vector<std::string>{"job"});
  EXPECT_TRUE(m.packages.empty());

  // The mark stays: the same id is cancelled at its first tile.
  EXPECT_EQ(failure([&] { m.createImagePackage(o, nullptr); }), "Offline tile download cancelled");
  EXPECT_EQ(fetch.urls.size(), 3u);
  // An empty id is ignored, and a repeated id is not added twice.
  m.cancelDownload("");
  m.cancelDownload("job");
  EXPECT_EQ(m.cancelledDownloads, std::vector<std::string>{"job"});
}

TEST(TileDownload, UnsafePackageIdsAndExistingFoldersAreRefusedBeforeAnythingIsMade) {
  // Each id is refused before outputDir is made or any tile is fetched.
  for (const std::string id : {"..", ".", "a/b", "", "a\\b", "id with blank"}) {
    ScratchDir dir;
    FakeFetch fetch;
    ot::OfflineTileManager m(dir.file("registry.json"), fetch.deps(id));
    EXPECT_EQ(failure([&] { m.createImagePackage(request(dir, "osm", tileBox(1, 0, 0, 1, 1), 1, 1), nullptr); }),
              "Invalid tile package id: " + id);
    EXPECT_FALSE(stdfs::exists(dir.file("out")));
    EXPECT_TRUE(fetch.urls.empty());
  }
  ScratchDir dir;
  // A folder already at the package path is refused and its contents are left untouched.
  stdfs::create_directories(dir.file("out/taken"));
  kiv::fs::writeFileUtf8(dir.file("out/taken/sentinel"), "keep");
  FakeFetch fetch;
  ot::OfflineTileManager m(dir.file("registry.json"), fetch.deps("taken"));
  EXPECT_EQ(failure([&] { m.createImagePackage(request(dir, "osm", tileBox(1, 0, 0, 1, 1), 1, 1), nullptr); }),
            "瓦片包目录已存在: " + dir.file("out/taken"));
  EXPECT_EQ(kiv::fs::readFileUtf8(dir.file("out/taken/sentinel")), "keep");
  EXPECT_TRUE(fetch.urls.empty());
}

TEST(TileDownload, RefusalsBeforeTheFirstTile) {
  ScratchDir dir;
  // A manager built without deps has no fetch function.
  ot::OfflineTileManager noFetch(dir.file("registry.json"));
  EXPECT_EQ(failure([&] { noFetch.createImagePackage(request(dir, "osm", tileBox(1, 0, 0, 1, 1), 1, 1), nullptr); }),
            "未配置瓦片下载器（网络层由调用方注入，本模块不含真实下载）");
  // outputDir exists but is empty: it is made before the missing fetch function is detected.
  EXPECT_TRUE(stdfs::is_empty(dir.file("out")));

  FakeFetch fetch;
  ot::OfflineTileManager m(dir.file("registry.json"), fetch.deps());
  ot::DownloadOptions relative = request(dir, "osm", tileBox(1, 0, 0, 1, 1), 1, 1);
  relative.outputDir = "out";
  EXPECT_EQ(failure([&] { m.createImagePackage(relative, nullptr); }), "Tile outputDir must be absolute");
  // Source ids are case-sensitive.
  EXPECT_EQ(failure([&] { m.createImagePackage(request(dir, "OSM", tileBox(1, 0, 0, 1, 1), 1, 1), nullptr); }),
            "Unknown tile source: OSM");
  ot::DownloadOptions image = request(dir, "osm", tileBox(1, 0, 0, 1, 1), 1, 1);
  // Absent, "IMAGE" and "pmtiles" are all refused; only the exact "image" downloads, as an image
  // package.
  for (const std::optional<std::string>& format :
       {std::optional<std::string>(), std::optional<std::string>("IMAGE"), std::optional<std::string>("pmtiles")}) {
    image.outputFormat = format;
    EXPECT_EQ(failure([&] { m.createPMTiles(image, nullptr); }),
              "PMTiles/MBTiles creation requires a configured provider and a real format encoder");
  }
  EXPECT_EQ(failure([&] { m.incrementalUpdate(); }), "Offline tile incremental update is not implemented");
  EXPECT_EQ(failure([&] { m.exportAsMBTiles(); }), "MBTiles export is not implemented; no file was created");
  EXPECT_EQ(failure([&] { m.importPackage(); }), "PMTiles import is not implemented; file was not accepted");
  EXPECT_TRUE(fetch.urls.empty());
  // The earlier refusals left no pkg-1 behind, so the same id is free again.
  image.outputFormat = "image";
  EXPECT_EQ(m.createPMTiles(image, nullptr).tileCount, 1);
}

TEST(TileDownload, AFailedRegistrySaveRemovesTheNewFolderAndRecord) {
  ScratchDir dir;
  kiv::fs::writeFileUtf8(dir.file("plain"), "x");
  FakeFetch fetch;
  // The registry's parent is a regular file, so the save after the download fails.
  ot::OfflineTileManager m(dir.file("plain/registry.json"), fetch.deps());
  EXPECT_EQ(failure([&] { m.createImagePackage(request(dir, "osm", tileBox(4, 2, 2, 2, 2), 4, 4), nullptr); }),
            "无法创建注册表目录: " + dir.file("plain"));
  // All 2 * 2 tiles were fetched before the save failed; the new folder and both in-memory lists
  // are then rolled back.
  EXPECT_EQ(fetch.urls.size(), 4u);
  EXPECT_FALSE(stdfs::exists(dir.file("out/pkg-1")));
  EXPECT_TRUE(m.packages.empty());
  EXPECT_TRUE(m.records.empty());
}

TEST(TileDownload, APackageIsStoredReportedRegisteredAndValid) {
  ScratchDir dir;
  FakeFetch fetch;
  ot::ManagerDeps deps = fetch.deps();
  std::int64_t clock = 1000;
  // Each clock read adds 4 ms, so the first report sees 4 ms elapsed.
  deps.nowMs = [&clock] { return clock += 4; };
  ot::OfflineTileManager m(dir.file("registry.json"), deps);
  std::vector<ot::DownloadProgress> reports;
  // One tile at zoom 3 covers four at zoom 4, columns 12..13 and rows 6..7.
  ot::DownloadOptions o = request(dir, "osm", tileBox(3, 6, 3, 1, 1), 3, 4);  // 1 + 4 tiles
  o.downloadId = "job";
  // A mark on another id neither stops this job nor is cleared by it.
  m.cancelDownload("other");
  const ot::TilePackage p = m.createImagePackage(o, [&](const ot::DownloadProgress& r) { reports.push_back(r); });
  ASSERT_EQ(reports.size(), 5u);
  EXPECT_EQ(reports[0].done, 1);
  EXPECT_EQ(reports[0].total, 5);
  // One of five tiles is 20 percent.
  EXPECT_EQ(reports[0].percent, 20);
  EXPECT_EQ(reports[0].speed, 13.0 / 4 * 8 / 1024);  // 13 bytes after 4 ms
  EXPECT_EQ(reports[4].percent, 100);

  EXPECT_EQ(p.id, "pkg-1");
  EXPECT_EQ(p.name, "OpenStreetMap 2024-01-02T03:04:05.006Z");
  EXPECT_EQ(p.createdAt, "2024-01-02T03:04:05.006Z");
  EXPECT_EQ(p.tileCount, 5);
  EXPECT_EQ(p.sizeBytes, 5 * 13);
  EXPECT_EQ(p.minZoom, 3);
  EXPECT_EQ(p.filePath, dir.file("out/pkg-1"));
  EXPECT_EQ(p.bounds.minLon, o.bounds.minLon);
  EXPECT_TRUE(stdfs::exists(dir.file("out/pkg-1/4/12/7.png")));
  // Only the final tile file remains, with no .tmp beside it.
  EXPECT_FALSE(stdfs::exists(dir.file("out/pkg-1/4/12/7.png.tmp")));

  // A manager without deps reads the saved registry, and its record equals the package's JSON.
  const ot::OfflineTileManager reloaded(dir.file("registry.json"));
  ASSERT_EQ(reloaded.packages.size(), 1u);
  EXPECT_EQ(reloaded.records[0].dump(), ot::toJson(p).dump());
  const ot::PackageValidation v = reloaded.validatePackage("pkg-1");
  EXPECT_TRUE(v.valid);
  // validatePackage recomputes the checksum from the stored tiles and matches the one saved at
  // download.
  EXPECT_EQ(v.expected, p.checksum);
  EXPECT_EQ(m.cancelledDownloads, std::vector<std::string>{"other"});
}

// The final sum reads each tile with the package-file bound: a stored tile
// that becomes a 1 TiB sparse file before the sum (made so from the progress
// callback) fails the download at once with its read message, and leaves
// no package. In a child with a deadline, so a sum without end fails the
// test instead of hanging it.
TEST(TileDownload, AStoredTileGrownToATerabyteFailsTheFinalSumAtOnce) {
  ScratchDir dir;
  constexpr off_t kTiB = off_t{1} << 40;
  // The probe checks that this file system allows a 1 TiB sparse file before the real test relies
  // on one.
  const std::string probe = dir.file("probe");
  std::ofstream(probe).close();
  if (::truncate(probe.c_str(), kTiB) != 0) {
    GTEST_SKIP() << "the file system refuses a 1 TiB sparse file: " << std::strerror(errno);
  }
  const std::string tile = dir.file("out/pkg-1/3/6/3.png");
  const std::optional<std::string> answer = kiv_test::runInChild(std::chrono::seconds(20), [&] {
    FakeFetch fetch;
    ot::OfflineTileManager m(dir.file("registry.json"), fetch.deps());
    // The callback runs after the tile is stored, so the file is already large when the final sum
    // reads it.
    const auto makeVast = [&](const ot::DownloadProgress&) {
      if (::truncate(tile.c_str(), kTiB) != 0) throw std::runtime_error("(the stored tile was not made vast)");
    };
    return failure([&] { m.createImagePackage(request(dir, "osm", tileBox(3, 6, 3, 1, 1), 3, 3), makeVast); });
  });
  // An empty optional means the child missed its 20-second deadline.
  EXPECT_EQ(answer.value_or("(no answer within the deadline)"), "无法读取文件: " + tile);
  EXPECT_FALSE(stdfs::exists(dir.file("out/pkg-1")));
  EXPECT_FALSE(stdfs::exists(dir.file("registry.json")));
}

TEST(TileDownload, MissingTilesAreFoundAndDamagedRecordsRefused) {
  ScratchDir dir;
  FakeFetch fetch;
  ot::OfflineTileManager m(dir.file("registry.json"), fetch.deps());
  // Zoom 5 has 4 tiles; zoom 6 has columns 20..23 and rows 22..25, so 16 tiles.
  const ot::TilePackage p = m.createImagePackage(request(dir, "osm", tileBox(5, 10, 11, 2, 2), 5, 6), nullptr);
  EXPECT_TRUE(ot::findMissingTiles(p, *p.filePath).empty());
  stdfs::remove(dir.file("out/pkg-1/6/21/23.png"));
  // Only the removed tile, 6/21/23, is reported.
  const std::vector<ot::TileCoord> missing = ot::findMissingTiles(p, *p.filePath);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].z, 6);
  EXPECT_EQ(missing[0].x, 21);
  EXPECT_EQ(missing[0].y, 23);

  // findMissingTiles applies the same zoom check and tile cap as a download does.
  ot::TilePackage huge = p;
  huge.maxZoom = 1e9;
  EXPECT_EQ(failure([&] { ot::findMissingTiles(huge, *p.filePath); }), "Invalid zoom range");
  ot::TilePackage world = p;
  world.bounds = {-180, -85, 180, 85};
  world.minZoom = 0;
  world.maxZoom = 22;
  EXPECT_EQ(failure([&] { ot::findMissingTiles(world, *p.filePath); }), "Tile request exceeds 10000 tiles");
  ot::TilePackage fractional = p;
  fractional.minZoom = 4.5;
  EXPECT_EQ(failure([&] { ot::findMissingTiles(fractional, *p.filePath); }), "Invalid zoom range");
}

}  // namespace
