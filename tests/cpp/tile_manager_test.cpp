// The tile manager's own operations where the JavaScript functions cannot
// reach: injected functions and their defaults, path resolution, the
// checksum order, folder sizes, a package folder that vanishes after the
// load, and a tile that cannot be read. The functions' JavaScript
// behaviour is in tests/js/offline_tiles.test.mjs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/fs.h"
#include "core/json.h"
#include "exchange/offline_tile_manager.h"
#include "exchange/tile_folder.h"
#include "tests/cpp/capabilities.h"
#include "tests/cpp/child_process.h"
#include "tests/cpp/scratch_dir.h"

namespace {

namespace ot = kiv::offline_tiles;
namespace stdfs = std::filesystem;
using kiv_test::ScratchDir;

TEST(TileManager, DefaultsFillOnlyTheEmptyFunctions) {
  ot::ManagerDeps deps;
  deps.nowIso = [] { return std::string("fixed"); };
  ot::OfflineTileManager m(std::nullopt, deps);
  EXPECT_EQ(m.deps.nowIso(), "fixed");
  EXPECT_FALSE(m.deps.fetch);
  ASSERT_TRUE(m.deps.uuid && m.deps.nowMs);

  const std::regex uuidForm("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string id = m.deps.uuid();
    ASSERT_TRUE(std::regex_match(id, uuidForm)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000u);

  const ot::OfflineTileManager plain;
  const std::int64_t before = m.deps.nowMs();
  const std::string iso = plain.deps.nowIso();
  EXPECT_TRUE(std::regex_match(iso, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << iso;
  EXPECT_GT(before, 1700000000000);  // after 2023
}

TEST(TileFolder, ResolvesPathsLexically) {
  const std::string cwd = stdfs::current_path().string();
  EXPECT_EQ(ot::resolveNodePath("/a/./b//c/../d"), "/a/b/d");
  EXPECT_EQ(ot::resolveNodePath("/a/b/"), "/a/b/");  // a trailing "/" stays
  EXPECT_EQ(ot::resolveNodePath("/.."), "/");
  EXPECT_EQ(ot::resolveNodePath("rel/x"), cwd + "/rel/x");
  EXPECT_EQ(ot::resolvePackageRoot("/a/b//"), "/a/b");
  EXPECT_EQ(ot::resolvePackageRoot("/"), "/");
}

TEST(TileFolder, ChecksumOrderComparesTheSeparatorAsABackslash) {
  std::vector<std::string> paths{"/p/1/0/3.png", "/p/10/0/0.png", "/p/1/0/30.png", "/p/1/0/3.png5", "/p/1!/x",
                                 "/p/1]/x"};
  std::sort(paths.begin(), paths.end(), ot::checksumOrder);
  // '!' < '0' < '\' < ']'; "3.png" < "3.png5" < "30.png".
  EXPECT_EQ(paths, (std::vector<std::string>{"/p/1!/x", "/p/10/0/0.png", "/p/1/0/3.png", "/p/1/0/3.png5",
                                             "/p/1/0/30.png", "/p/1]/x"}));
}

TEST(TileFolder, SizesCountFilesNotFoldersAndTmpOnlyWhenAsked) {
  ScratchDir dir;
  stdfs::create_directories(dir.file("p/1/0"));
  kiv::fs::writeFileUtf8(dir.file("p/1/0/0.png"), std::string(100, 'a'));
  kiv::fs::writeFileUtf8(dir.file("p/1/0/1.png.tmp"), std::string(7, 'b'));
  stdfs::create_directory_symlink(dir.file("p/1"), dir.file("p/loop"));  // neither counted nor entered
  EXPECT_EQ(ot::directorySizeBytes(dir.file("p"), false), 100u);
  EXPECT_EQ(ot::directorySizeBytes(dir.file("p"), true), 107u);
  EXPECT_EQ(ot::directorySizeBytes(dir.file("p/1/0/0.png"), true), 0u);
  EXPECT_EQ(ot::directorySizeBytes(dir.file("missing"), true), 0u);
  stdfs::create_symlink(dir.file("nothing"), dir.file("p/dangling"));
  EXPECT_THROW(ot::directorySizeBytes(dir.file("p"), true), std::runtime_error);
}

TEST(TileFolder, TheWalkEndsOnLinkLoopsAndListsLinksLeadingOutAsFiles) {
  ScratchDir dir;
  stdfs::create_directories(dir.file("p/a/b"));
  kiv::fs::writeFileUtf8(dir.file("p/a/b/t.png"), "t");
  stdfs::create_directory_symlink(dir.file("p"), dir.file("p/a/b/up"));
  stdfs::create_directory_symlink(dir.file("p/a"), dir.file("p/side"));
  stdfs::create_directory_symlink("/", dir.file("p/out"));
  stdfs::create_symlink("a/b/t.png", dir.file("p/tile"));  // a link to a file is a file
  stdfs::create_symlink("nothing", dir.file("p/dangling"));
  std::vector<std::string> files;
  ot::walkFiles(dir.file("p"), files);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{dir.file("p/a/b/t.png"), dir.file("p/dangling"), dir.file("p/out"),
                                             dir.file("p/tile")}));
  EXPECT_THROW(ot::walkFiles(dir.file("missing"), files), std::runtime_error);
}

// A package of three one-byte tiles, 12/3413/1673.png "A", 13/0.png "B" and
// 14/5/6.png "C", with a link zz -> 12 made before the tiles, after them or
// not at all, summed where `under` lies. Each file counts once, under its
// own path, so the sum is that of "ABC" (sha256sum's), whichever name the
// file system lists first: ext4 lists by hash, btrfs by creation, tmpfs
// (on current kernels) newest first.
void expectLinkedFoldersSummedOnce(const stdfs::path& under) {
  static constexpr const char* kSumOfAbc = "b5d4045c3f466fa91fe2cc6abe79232a1a57cdf104f7a26e716e0a1e2789df78";
  enum class Link { kFirst, kLast, kNone };
  for (const Link link : {Link::kFirst, Link::kLast, Link::kNone}) {
    SCOPED_TRACE("link " + std::string(link == Link::kFirst ? "first" : link == Link::kLast ? "last" : "none") +
                 " under " + under.string());
    const ScratchDir dir(under);
    const std::string root = dir.file("p");
    stdfs::create_directory(root);
    if (link == Link::kFirst) stdfs::create_directory_symlink("12", root + "/zz");
    for (const char* folder : {"/12/3413", "/13", "/14/5"}) stdfs::create_directories(root + folder);
    kiv::fs::writeFileUtf8(root + "/12/3413/1673.png", "A");
    kiv::fs::writeFileUtf8(root + "/13/0.png", "B");
    kiv::fs::writeFileUtf8(root + "/14/5/6.png", "C");
    if (link == Link::kLast) stdfs::create_directory_symlink("12", root + "/zz");
    ASSERT_EQ(stdfs::is_directory(root + "/zz"), link != Link::kNone);  // the link leads to 12
    std::vector<std::string> files;
    ot::walkFiles(root, files);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{root + "/12/3413/1673.png", root + "/13/0.png", root + "/14/5/6.png"}));
    EXPECT_EQ(ot::packageChecksum(root, files), kSumOfAbc);
  }
}

TEST(TileFolder, AFolderLinkedInsideThePackageIsSummedUnderItsOwnPathOnTheTemporaryFolder) {
  expectLinkedFoldersSummedOnce(stdfs::temp_directory_path());
}

TEST(TileFolder, AFolderLinkedInsideThePackageIsSummedUnderItsOwnPathOnATmpfs) {
  KIV_SKIP_WITHOUT(kiv_test::whyNoWritableTmpfs());
  expectLinkedFoldersSummedOnce(kiv_test::kSharedMemoryFolder);
}

TEST(TileManager, AFolderThatVanishesAfterTheLoadIsNoErrorToDelete) {
  ScratchDir dir;
  const std::string registry = dir.file("registry.json");
  stdfs::create_directories(dir.file("A"));
  stdfs::create_directories(dir.file("B"));
  kiv::fs::writeFileUtf8(registry, R"([{"id":"A","filePath":")" + dir.file("A") + R"("},{"id":"B","filePath":")" +
                                       dir.file("B") + R"("}])");
  ot::OfflineTileManager m(registry);
  ASSERT_EQ(m.packages.size(), 2u);
  stdfs::remove(dir.file("A"));
  EXPECT_TRUE(m.deletePackage("A"));
  EXPECT_FALSE(m.deletePackage("A"));
  const kiv::json::Value saved = kiv::json::parse(kiv::fs::readFileUtf8(registry));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved.arrayItems[0].find("id")->stringValue, "B");
}

TEST(TileManager, ReadTileAcceptsARootWithATrailingSeparator) {
  ScratchDir dir;
  stdfs::create_directories(dir.file("P/2/1"));
  kiv::fs::writeFileUtf8(dir.file("P/2/1/3.png"), "tile");
  ot::OfflineTileManager m;
  ot::TilePackage p;
  p.id = "P";
  p.minZoom = 2;
  p.maxZoom = 2;
  p.filePath = dir.file("P") + "/";
  m.packages.push_back(p);
  m.records.push_back(ot::toJson(p));
  const auto tile = m.readTile("P", 2, 1, 3);
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->data, "tile");
  EXPECT_EQ(tile->contentType, "image/png");
  // A package at the root of the file system holds no tile.
  m.packages[0].filePath = "/";
  EXPECT_FALSE(m.readTile("P", 2, 1, 3));
}

// A regular tile file that cannot be opened is an error, not a missing
// tile; a readable one beside it still reads. Read by a child that gave up
// root, since root ignores file permissions, in a folder that child reaches.
TEST(TileManager, ATileFileThatCannotBeOpenedRaisesTheReadError) {
  std::optional<ScratchDir> reachable;
  KIV_SKIP_WITHOUT(kiv_test::makeScratchDirForAChildWithoutRoot(reachable));
  const ScratchDir& dir = *reachable;
  stdfs::create_directories(dir.file("P/4/2"));
  const std::string locked = dir.file("P/4/2/1.png");
  kiv::fs::writeFileUtf8(locked, "secret");
  kiv::fs::writeFileUtf8(dir.file("P/4/2/2.png"), "open");
  const std::string registry = dir.file("registry.json");
  kiv::fs::writeFileUtf8(registry, R"([{"id":"P","minZoom":4,"maxZoom":4,"filePath":")" + dir.file("P") + R"("}])");
  // Everything readable by anyone but the locked tile, whatever the umask.
  for (const char* folder : {"P", "P/4", "P/4/2"}) ::chmod(dir.file(folder).c_str(), 0755);
  for (const std::string& file : {registry, dir.file("P/4/2/2.png")}) ::chmod(file.c_str(), 0644);
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);

  const std::optional<std::string> answer = kiv_test::runInChild(std::chrono::seconds(20), [&] {
    if (!kiv_test::giveUpRoot()) return std::string("(cannot give up root)");
    const ot::OfflineTileManager m(registry);
    const auto open = m.readTile("P", 4, 2, 2);
    std::string seen = open ? open->data : "(no tile)";
    try {
      m.readTile("P", 4, 2, 1);
      seen += " | (no error)";
    } catch (const std::runtime_error& e) {
      seen += std::string(" | ") + e.what();
    }
    return seen;
  });
  EXPECT_EQ(answer.value_or("(no answer from the child)"), "open | 无法读取文件: " + locked);
}

TEST(Base64, EncodesEveryRemainderLength) {
  EXPECT_EQ(kiv::base64Encode(""), "");
  EXPECT_EQ(kiv::base64Encode("f"), "Zg==");
  EXPECT_EQ(kiv::base64Encode("fo"), "Zm8=");
  EXPECT_EQ(kiv::base64Encode("foo"), "Zm9v");
  EXPECT_EQ(kiv::base64Encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(kiv::base64Encode(std::string("\x00\xff\xfe", 3)), "AP/+");
}

}  // namespace
