// Tile package records and the registry file: lenient reading, records kept
// as read, records whose folder is missing, the unread tail, damaged files
// moved aside, the temporary file, failure messages and crash safety of the
// save.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/json.h"
#include "exchange/offline_tile_manager.h"
#include "exchange/tile_package.h"
#include "tests/cpp/oracle_seed.h"
#include "tests/cpp/refusal.h"
#include "tests/cpp/scratch_dir.h"

namespace {

namespace ot = kiv::offline_tiles;
namespace stdfs = std::filesystem;
using kiv::json::Value;
using kiv_test::refusal;
using kiv_test::ScratchDir;

std::string readText(const std::string& path) { return kiv::fs::readFileUtf8(path); }
void writeText(const std::string& path, const std::string& text) { kiv::fs::writeFileUtf8(path, text); }

// A registry record with an existing folder under `dir`.
std::string record(const ScratchDir& dir, const std::string& id, const std::string& extra = "") {
  stdfs::create_directories(dir.path() / ("pkg-" + id));
  return R"({"id":")" + id + R"(","filePath":")" + dir.file("pkg-" + id) + "\"" + extra + "}";
}

std::vector<std::string> idsOf(const ot::OfflineTileManager& m) {
  std::vector<std::string> ids;
  for (const ot::TilePackage& p : m.packages) ids.push_back(p.id);
  return ids;
}

// Files in `dir` whose names start with `prefix`.
std::vector<std::string> filesStartingWith(const ScratchDir& dir, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

TEST(TilePackageJson, WritesMembersInOrderAndOptionalOnesOnlyWhenPresent) {
  ot::TilePackage p;
  p.id = "a";
  p.tileCount = 1e20;
  p.sizeBytes = 0.5;
  EXPECT_EQ(ot::toJson(p).dump(),
            R"({"id":"a","name":"","sourceId":"","bounds":{"minLon":0,"minLat":0,"maxLon":0,"maxLat":0},)"
            R"("minZoom":0,"maxZoom":0,"tileCount":100000000000000000000,"sizeBytes":0.5,"createdAt":""})");
  p.checksum = "";
  p.filePath = "/x";
  const std::string withOptional = ot::toJson(p).dump();
  EXPECT_TRUE(withOptional.ends_with(R"("createdAt":"","checksum":"","filePath":"/x"})")) << withOptional;
}

TEST(TilePackageJson, ReadsLenientlyByKind) {
  const ot::TilePackage p = ot::packageFromJson(kiv::json::parse(
      R"({"id":"","id":"second","name":7,"sourceId":"osm","bounds":{"minLon":1,"minLat":"2","maxLat":4},)"
      R"("minZoom":"3","maxZoom":9,"tileCount":null,"sizeBytes":12,"createdAt":"t","checksum":"","filePath":"/p"})"));
  EXPECT_EQ(p.id, "");  // the first of duplicate keys counts
  EXPECT_EQ(p.name, "");
  EXPECT_EQ(p.sourceId, "osm");
  EXPECT_EQ(p.bounds.minLon, 1);
  EXPECT_EQ(p.bounds.minLat, 0);
  EXPECT_EQ(p.bounds.maxLon, 0);
  EXPECT_EQ(p.bounds.maxLat, 4);
  EXPECT_EQ(p.minZoom, 0);
  EXPECT_EQ(p.maxZoom, 9);
  EXPECT_EQ(p.tileCount, 0);
  EXPECT_EQ(p.sizeBytes, 12);
  EXPECT_EQ(p.createdAt, "t");
  EXPECT_EQ(p.checksum, std::optional<std::string>(""));
  EXPECT_EQ(p.filePath, std::optional<std::string>("/p"));

  const ot::TilePackage bare = ot::packageFromJson(kiv::json::parse(R"({"id":"b","bounds":[1,2,3,4]})"));
  EXPECT_EQ(bare.bounds.maxLat, 0);
  EXPECT_FALSE(bare.checksum || bare.filePath);
}

TEST(TilePackageJson, FilePathFollowsJavaScriptTruthAndRefusals) {
  for (const char* falsy : {R"("")", "null", "false", "0", "-0", "0.0"}) {
    const auto p = ot::packageFromJson(kiv::json::parse(std::string(R"({"id":"x","filePath":)") + falsy + "}"));
    EXPECT_FALSE(p.filePath) << falsy;
  }
  for (const char* truthy : {"true", "1", "-2.5", "[]", "{}"}) {
    EXPECT_EQ(refusal<std::runtime_error>([&] {
                ot::packageFromJson(kiv::json::parse(std::string(R"({"id":"x","filePath":)") + truthy + "}"));
              }),
              "注册表 filePath 不是字符串")
        << truthy;
  }
  EXPECT_EQ(refusal<std::runtime_error>([] { ot::packageFromJson(kiv::json::parse("[]")); }), "注册表记录不是对象");
  for (const char* bad : {"{}", R"({"id":1})", R"({"id":null,"id":"later"})"}) {
    EXPECT_EQ(refusal<std::runtime_error>([&] { ot::packageFromJson(kiv::json::parse(bad)); }),
              "注册表记录缺少字符串 id")
        << bad;
  }
}

TEST(TileRegistry, MissingRegistryOrNoPathGivesNothing) {
  ScratchDir dir;
  EXPECT_TRUE(ot::OfflineTileManager().packages.empty());
  EXPECT_TRUE(ot::OfflineTileManager(std::string()).packages.empty());
  ot::OfflineTileManager missing(dir.file("none/registry.json"));
  EXPECT_TRUE(missing.packages.empty());
  EXPECT_FALSE(stdfs::exists(dir.file("none")));  // a load creates nothing
  ot::OfflineTileManager memoryOnly;
  memoryOnly.records.push_back(Value::object({}));
  memoryOnly.saveRegistry();  // nothing to write to, no error
}

TEST(TileRegistry, KeepsRecordsAsReadAndWritesThemBackUnchanged) {
  ScratchDir dir;
  const std::string path = dir.file("reg/registry.json");
  stdfs::create_directories(dir.file("reg"));
  // Every JSON kind in unknown members, a minZoom of the wrong kind, a
  // duplicate key, and records that are not loaded (no folder, vanished
  // folder).
  const std::string kinds = R"(,"minZoom":"3","extra":{"n":null,"t":true,"f":false,"a":[1.5,"s",[]],"o":{}},"x":1,"x":2)";
  writeText(path, "[" + record(dir, "A", kinds) + R"(,{"id":"nofolder"},{"id":"gone","filePath":")" +
                      dir.file("gone") + R"("},)" + record(dir, "B") + "]");
  ot::OfflineTileManager m(path);
  ASSERT_EQ(idsOf(m), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(m.packages[0].minZoom, 0);
  ASSERT_EQ(m.records.size(), 2u);

  m.saveRegistry();
  const Value saved = kiv::json::parse(readText(path));
  ASSERT_EQ(saved.size(), 3u);  // the record without a folder path is dropped
  EXPECT_EQ(saved.arrayItems[0].dump(), kiv::json::parse(record(dir, "A", kinds)).dump());
  EXPECT_EQ(saved.arrayItems[2].find("id")->stringValue, "gone");
  EXPECT_EQ(readText(path),
            Value::array({saved.arrayItems[0], saved.arrayItems[1], saved.arrayItems[2]}).dumpPretty(2));
  EXPECT_FALSE(stdfs::exists(path + ".tmp"));
}

// The lines of `text`, a registry written with an indent of 2, that hold the
// record whose id is `id`: from the line opening it to the line closing it.
std::string recordLines(const std::string& text, const std::string& id) {
  const std::size_t idAt = text.find("\"id\": \"" + id + "\"");
  if (idAt == std::string::npos) return "(no record " + id + ")";
  const std::size_t begin = text.rfind("\n  {\n", idAt);
  const std::size_t end = text.find("\n  }", idAt);
  return text.substr(begin, end + 4 - begin);
}

// A package on a drive that is not plugged in: its record is neither listed
// nor touched, survives a download and deletions of other packages byte for
// byte, and its package is listed again once the folder is back.
TEST(TileRegistry, ARecordWhoseFolderIsMissingIsKeptUntilTheFolderIsBack) {
  ScratchDir dir;
  const std::string path = dir.file("registry.json");
  const std::string away = R"({"id":"away","filePath":")" + dir.file("drive/away") +
                           R"(","name":"on a drive","x":[1,{"y":null}],"x":2,"minZoom":"3","bounds":{}})";
  // Deletion removes only a folder named by the package id.
  stdfs::create_directories(dir.path() / "A");
  const std::string a = R"({"id":"A","filePath":")" + dir.file("A") + "\"}";
  writeText(path, Value::array({kiv::json::parse(a), kiv::json::parse(away),
                                kiv::json::parse(record(dir, "B")), kiv::json::parse(R"({"id":"bad","filePath":1})")})
                      .dumpPretty(2));
  const std::string awayLines = recordLines(readText(path), "away");

  ot::ManagerDeps deps;
  deps.uuid = [] { return std::string("new"); };
  deps.fetch = [](const ot::TileRequest&) { return ot::TileResponse{true, 200, std::string("\x89PNG\r\n\x1a\n", 8)}; };
  ot::OfflineTileManager m(path, deps);
  ASSERT_EQ(idsOf(m), (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(m.findPackage("away"));
  EXPECT_FALSE(m.deletePackage("away"));
  EXPECT_FALSE(m.validatePackage("away").actual);

  ot::DownloadOptions download;
  download.bounds = {100, 30, 100, 30};
  download.minZoom = download.maxZoom = 3;
  download.sourceId = "osm";
  download.outputDir = dir.file("out");
  m.createImagePackage(download, nullptr);
  const auto idsInFile = [&] {
    std::vector<std::string> ids;
    for (const Value& r : kiv::json::parse(readText(path)).arrayItems) ids.push_back(r.find("id")->stringValue);
    return ids;
  };
  // Live records first, then the kept one, then the unread tail.
  EXPECT_EQ(idsInFile(), (std::vector<std::string>{"A", "B", "new", "away", "bad"}));
  EXPECT_EQ(recordLines(readText(path), "away"), awayLines);

  ot::OfflineTileManager next(path);  // as the next call sees it
  EXPECT_TRUE(next.deletePackage("A"));
  EXPECT_TRUE(next.deletePackage("new"));
  EXPECT_EQ(idsInFile(), (std::vector<std::string>{"B", "away", "bad"}));
  EXPECT_EQ(recordLines(readText(path), "away"), awayLines);

  stdfs::create_directories(dir.file("drive/away"));
  ot::OfflineTileManager back(path);
  ASSERT_EQ(idsOf(back), (std::vector<std::string>{"B", "away"}));
  EXPECT_EQ(back.packages[1].name, "on a drive");
  EXPECT_EQ(back.records[1].dump(), kiv::json::parse(away).dump());
  EXPECT_TRUE(back.recordsWithoutFolder.empty());
}

TEST(TileRegistry, ALaterDuplicateReplacesTheEarlierInPlace) {
  ScratchDir dir;
  const std::string path = dir.file("registry.json");
  writeText(path, "[" + record(dir, "A", R"(,"name":"first")") + "," + record(dir, "B") + "," +
                      record(dir, "A", R"(,"name":"second")") + R"(,{"id":"B","name":"no folder"}])");
  ot::OfflineTileManager m(path);
  ASSERT_EQ(idsOf(m), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(m.packages[0].name, "second");
  EXPECT_EQ(m.records[0].find("name")->stringValue, "second");
  EXPECT_EQ(m.packages[1].name, "");
}

TEST(TileRegistry, AnUnreadableRecordEndsTheLoadAndItsTailIsWrittenBack) {
  ScratchDir dir;
  const std::string path = dir.file("registry.json");
  const std::string tail = R"({"id":"bad","filePath":true,"keep":[1,2]})" "," + record(dir, "C") + R"(,"not even an object")";
  writeText(path, "[" + record(dir, "A") + "," + tail + "]");
  ot::OfflineTileManager m(path);
  ASSERT_EQ(idsOf(m), std::vector<std::string>{"A"});
  ASSERT_EQ(m.unreadTail.size(), 3u);

  m.packages.clear();
  m.records.clear();
  m.saveRegistry();
  EXPECT_EQ(kiv::json::parse(readText(path)).dump(), kiv::json::parse("[" + tail + "]").dump());
  // The file was readable: nothing was moved aside.
  EXPECT_TRUE(filesStartingWith(dir, "registry.json.corrupt-").empty());
}

TEST(TileRegistry, DamagedRegistriesAreMovedAsideNotOverwritten) {
  for (const std::string& damaged : {std::string("{\"id\":1"), std::string(R"({"not":"an array"})"),
                                    std::string("\xff\xfe garbage\0", 12)}) {
    ScratchDir dir;
    const std::string path = dir.file("registry.json");
    writeText(path, damaged);
    ot::OfflineTileManager m(path);
    EXPECT_TRUE(m.packages.empty());
    EXPECT_EQ(readText(path), damaged);  // a load changes nothing

    m.records.push_back(kiv::json::parse(record(dir, "new")));
    m.saveRegistry();
    const std::vector<std::string> aside = filesStartingWith(dir, "registry.json.corrupt-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readText(dir.file(aside[0])), damaged);
    EXPECT_EQ(kiv::json::parse(readText(path)).size(), 1u);
    m.saveRegistry();  // the second save replaces the new file, moves nothing more
    EXPECT_EQ(filesStartingWith(dir, "registry.json.corrupt-").size(), 1u);
  }
}

TEST(TileRegistry, AFailedMoveAsideWritesNothing) {
  ScratchDir dir;
  // The registry's name leaves no room for the ".corrupt-…" suffix.
  const std::string path = dir.file(std::string(240, 'r'));
  writeText(path, "not json");
  ot::OfflineTileManager m(path);
  EXPECT_EQ(refusal<std::runtime_error>([&] { m.saveRegistry(); }), "无法写入注册表: " + path);
  EXPECT_EQ(readText(path), "not json");
  EXPECT_FALSE(stdfs::exists(path + ".tmp"));
}

TEST(TileRegistry, SaveFailuresKeepThePreviousFileAndName) {
  ScratchDir dir;
  // The registry's folder cannot be made under a regular file.
  writeText(dir.file("plain"), "x");
  ot::OfflineTileManager underFile(dir.file("plain/sub/registry.json"));
  EXPECT_EQ(refusal<std::runtime_error>([&] { underFile.saveRegistry(); }),
            "无法创建注册表目录: " + dir.file("plain/sub"));

  // The temporary file cannot be written.
  const std::string path = dir.file("registry.json");
  writeText(path, "[]");
  stdfs::create_directory(path + ".tmp");
  ot::OfflineTileManager m(path);
  EXPECT_EQ(refusal<std::runtime_error>([&] { m.saveRegistry(); }), "无法写入文件: " + path + ".tmp");
  EXPECT_EQ(readText(path), "[]");

  // The rename fails (a folder holding a file stands at the registry path):
  // the temporary file is removed and the folder is left as it was.
  const std::string blocked = dir.file("blocked.json");
  stdfs::create_directories(blocked + "/inside");
  ot::OfflineTileManager b(blocked);
  EXPECT_EQ(refusal<std::runtime_error>([&] { b.saveRegistry(); }), "无法写入注册表: " + blocked);
  EXPECT_TRUE(stdfs::is_directory(blocked + "/inside"));
  EXPECT_FALSE(stdfs::exists(blocked + ".tmp"));
}

// What stands at path + ".tmp" before a save: a link planted there must not
// be written through (nor a missing target created through it), and a
// leftover of an interrupted save must not block it.
TEST(TileRegistry, TheTemporaryIsCreatedNewWhateverStandsAtItsName) {
  const std::vector<std::pair<const char*, void (*)(const ScratchDir&, const std::string&)>> plants{
      {"link to a file", [](const ScratchDir& d, const std::string& tmp) { stdfs::create_symlink(d.file("precious"), tmp); }},
      {"dangling link", [](const ScratchDir& d, const std::string& tmp) { stdfs::create_symlink(d.file("created"), tmp); }},
      {"leftover file", [](const ScratchDir&, const std::string& tmp) { writeText(tmp, "[half a regis"); }},
  };
  for (const auto& [what, plant] : plants) {
    ScratchDir dir;
    const std::string path = dir.file("registry.json");
    writeText(dir.file("precious"), "keep me");
    // Appended, not chained with operator+, which GCC 12 flags here with a false -Wrestrict.
    writeText(path, std::string("[").append(record(dir, "A")).append("]"));
    const std::string temporary = dir.file("registry.json.tmp");
    ot::OfflineTileManager m(path);
    plant(dir, temporary);
    m.saveRegistry();
    EXPECT_EQ(readText(path), Value::array(m.records).dumpPretty(2)) << what;
    EXPECT_EQ(readText(dir.file("precious")), "keep me") << what;
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir.file("created")))) << what;
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(temporary))) << what;
  }
}

TEST(TileRegistry, AFifoAtTheRegistryPathIsNotReadAndDoesNotBlock) {
  ScratchDir dir;
  const std::string path = dir.file("registry.json");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  ot::OfflineTileManager m(path);
  EXPECT_TRUE(m.packages.empty());
}

// A child process saves two alternating registries in a loop and is killed
// at a random moment; the registry must then parse and be one of the two.
TEST(TileRegistry, SavesKilledAtRandomMomentsLeaveOneWholeRegistry) {
  ScratchDir dir;
  const std::string path = dir.file("registry.json");
  std::vector<Value> versions[2];
  for (int v = 0; v < 2; ++v) {
    for (int i = 0; i < 40 + v * 25; ++i) {
      versions[v].push_back(kiv::json::parse(record(dir, std::to_string(v) + "-" + std::to_string(i))));
    }
  }
  const std::string texts[2] = {Value::array(versions[0]).dumpPretty(2), Value::array(versions[1]).dumpPretty(2)};
  writeText(path, texts[0]);

  const kiv_test::OracleSeed seed(12345);
  std::mt19937 random(seed.value());
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      ot::OfflineTileManager m(path);
      for (int i = 0; i < 1000; ++i) {
        m.records = versions[(i + round) % 2];
        m.saveRegistry();
      }
      ::_exit(0);
    }
    ::usleep(std::uniform_int_distribution<useconds_t>(0, 30000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string now = readText(path);
    EXPECT_TRUE(now == texts[0] || now == texts[1]) << "round " << round << ": " << now.size() << " bytes";
  }
}

}  // namespace
