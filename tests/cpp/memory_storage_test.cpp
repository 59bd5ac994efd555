// The memory file: lenient reading, the written layout, byte-stable
// rewrites, damaged files kept aside, refused paths and a folder in the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "assistant/memory_storage.h"
#include "assistant/memory_store.h"
#include "core/json.h"
#include "scratch_dir.h"

namespace {

using kiv::ai_memory::JsonFileMemoryStorage;
using kiv::ai_memory::MemoryRecord;
namespace stdfs = std::filesystem;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Names in the folder other than the memory file itself.
std::vector<std::string> siblings(const kiv_test::ScratchDir& dir, const std::string& self) {
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(dir.path())) {
    if (e.path().filename() != self) names.push_back(e.path().filename().string());
  }
  return names;
}

MemoryRecord record(const std::string& key) {
  MemoryRecord r;
  r.memoryId = "id-" + key;
  r.scope = "s";
  r.key = key;
  return r;
}

std::string writeError(JsonFileMemoryStorage& storage) {
  try {
    storage.write({record("x")});
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(MemoryStorage, MissingFileReadsEmptyAndFirstWriteMakesFolders) {
  kiv_test::ScratchDir dir;
  const std::string path = dir.file("a/b/mem.json");
  JsonFileMemoryStorage storage(path);
  EXPECT_TRUE(storage.read().empty());
  EXPECT_FALSE(stdfs::exists(dir.path() / "a"));
  storage.write({});
  EXPECT_EQ(slurp(path), "[]");
  EXPECT_EQ(siblings(dir, "a"), std::vector<std::string>{});
  EXPECT_EQ(stdfs::status(path).permissions() & stdfs::perms::all, stdfs::perms::owner_read | stdfs::perms::owner_write);
}

TEST(MemoryStorage, LayoutAndByteStableRewrite) {
  kiv_test::ScratchDir dir;
  const std::string path = dir.file("mem.json");
  JsonFileMemoryStorage storage(path);
  MemoryRecord r = record("k");
  r.value = kiv::json::parse(R"({"a":[1,{}],"b":[]})");
  storage.write({r});
  const std::string text = slurp(path);
  EXPECT_EQ(text.substr(0, 2), "[\n");
  EXPECT_NE(text.find("\n    \"value\": {\n      \"a\": [\n        1,\n        {}\n      ],\n      \"b\": []\n    },\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("sourceWorkflowId"), std::string::npos);
  EXPECT_EQ(text.find("expiresAt"), std::string::npos);
  EXPECT_EQ(text.back(), ']');
  // Written back as read, it gives the same bytes; another storage sees it.
  JsonFileMemoryStorage other(path);
  other.write(other.read());
  EXPECT_EQ(slurp(path), text);
}

TEST(MemoryStorage, LenientReading) {
  kiv_test::ScratchDir dir;
  const std::string path = dir.file("mem.json");
  JsonFileMemoryStorage storage(path);
  for (const char* text : {"{}", "42", "", "\xEF\xBB\xBF[]", "[1,", "null"}) {
    spit(path, text);
    EXPECT_TRUE(storage.read().empty()) << text;
  }
  spit(path, R"([{"key":"a"}, 3, "x", [], {"key":"b"}])");
  const auto records = storage.read();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].key, "b");
  stdfs::remove(path);
  stdfs::create_directory(path);
  EXPECT_TRUE(storage.read().empty());
}

TEST(MemoryStorage, DamagedFileIsMovedAsideByTheNextWrite) {
  kiv_test::ScratchDir dir;
  const std::string path = dir.file("mem.json");
  JsonFileMemoryStorage storage(path);
  const std::string damaged[] = {"[{\"key\":\"a\"", "{}", "\xEF\xBB\xBF[]"};
  for (const std::string& text : damaged) {
    spit(path, text);
    ASSERT_TRUE(storage.read().empty());
    storage.write({record("new")});
    EXPECT_EQ(storage.read().size(), 1u);
  }
  // Each damaged text is kept, byte for byte, beside the new file.
  std::vector<std::string> kept;
  for (const std::string& name : siblings(dir, "mem.json")) {
    EXPECT_EQ(name.rfind("mem.json.corrupt-", 0), 0u) << name;
    kept.push_back(slurp(dir.file(name)));
  }
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> expected(std::begin(damaged), std::end(damaged));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(kept, expected);
}

TEST(MemoryStorage, EmptyFilesAndPartlyUsableArraysAreSimplyReplaced) {
  kiv_test::ScratchDir dir;
  const std::string path = dir.file("mem.json");
  JsonFileMemoryStorage storage(path);
  for (const char* text : {"", R"([1, {"key":"a"}])"}) {
    spit(path, text);
    storage.write(storage.read());
    EXPECT_TRUE(siblings(dir, "mem.json").empty()) << text;
  }
}

TEST(MemoryStorage, FolderAtThePathIsNeitherMovedNorRemoved) {
  kiv_test::ScratchDir dir;
  const std::string path = dir.file("mem.json");
  stdfs::create_directory(path);
  spit(path + "/inside", "kept");
  JsonFileMemoryStorage storage(path);
  storage.read();
  EXPECT_EQ(writeError(storage), "无法重命名记忆文件: " + path + " (Is a directory)");
  EXPECT_EQ(slurp(path + "/inside"), "kept");
  EXPECT_TRUE(siblings(dir, "mem.json").empty());
}

TEST(MemoryStorage, UnusablePathsAreRefusedBeforeAnythingIsMade) {
  kiv_test::ScratchDir dir;
  JsonFileMemoryStorage empty("");
  EXPECT_TRUE(empty.read().empty());
  EXPECT_EQ(writeError(empty), "无法重命名记忆文件:  (No such file or directory)");

  const std::string withZero = dir.file("sub/mem") + std::string(1, '\0') + "x";
  JsonFileMemoryStorage zero(withZero);
  EXPECT_TRUE(zero.read().empty());
  // A message is a C string: it ends at the zero byte.
  EXPECT_EQ(writeError(zero), std::string(("无法写入文件: " + withZero + ".tmp").c_str()));
  EXPECT_TRUE(stdfs::is_empty(dir.path()));
}

TEST(MemoryStorage, MissingFolderThatCannotBeMadeFailsOnTheTemporaryFile) {
  kiv_test::ScratchDir dir;
  spit(dir.file("plain"), "x");  // a file where a folder should be
  const std::string path = dir.file("plain/mem.json");
  JsonFileMemoryStorage storage(path);
  const std::string message = writeError(storage);
  EXPECT_EQ(message.rfind("无法写入文件: " + path + ".tmp-", 0), 0u) << message;
}

TEST(MemoryStorage, StoresOnOneFileShareTheirWrites) {
  kiv_test::ScratchDir dir;
  const std::string path = dir.file("mem.json");
  kiv::ai_memory::MemoryStore a(std::make_shared<JsonFileMemoryStorage>(path));
  kiv::ai_memory::MemoryStore b(std::make_shared<JsonFileMemoryStorage>(dir.path().string() + "/./mem.json"));
  kiv::ai_memory::UpsertInput in;
  in.key = "k";
  a.upsert(in);
  EXPECT_TRUE(b.get("", "k").has_value());
  EXPECT_EQ(b.clearScope(""), 1u);
  EXPECT_FALSE(a.get("", "k").has_value());
  EXPECT_EQ(slurp(path), "[]");
}

}  // namespace
