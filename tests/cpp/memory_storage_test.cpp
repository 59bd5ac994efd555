// The memory file: lenient reading, the written layout, byte-stable
// rewrites, damaged files kept aside (only once the new file is ready),
// failed reads that are no damage, lists too deep to read back, refused
// paths and a folder in the way.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "assistant/memory_storage.h"
#include "assistant/memory_store.h"
#include "core/json.h"
#include "process_limits.h"
#include "refusal.h"
#include "scratch_dir.h"

namespace {

using kiv::ai_memory::JsonFileMemoryStorage;
using kiv::ai_memory::MemoryRecord;
using kiv::ai_memory::MemoryStore;
using kiv_test::failure;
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

// `levels` nested arrays around a number.
kiv::json::Value nestedValue(std::size_t levels) {
  kiv::json::Value v = kiv::json::Value::number(1);
  for (std::size_t i = 0; i < levels; ++i) v = kiv::json::Value::array({std::move(v)});
  return v;
}

// Every store operation, each reading the file first, and a batch of them,
// which reads the file once and writes its indexed copy back once.
const std::vector<std::pair<const char*, std::function<void(MemoryStore&)>>>& everyOperation() {
  static const std::vector<std::pair<const char*, std::function<void(MemoryStore&)>>> operations = {
      {"upsert", [](MemoryStore& s) { s.upsert({}); }},
      {"get", [](MemoryStore& s) { s.get("s", "a"); }},
      {"list", [](MemoryStore& s) { s.list({}); }},
      {"remove", [](MemoryStore& s) { s.remove("s", "a"); }},
      {"clearScope", [](MemoryStore& s) { s.clearScope("s"); }},
      {"setEnabled", [](MemoryStore& s) { s.setEnabled("s", "a", false); }},
      {"recordSample", [](MemoryStore& s) { s.recordSample("s", "a", true); }},
      {"replace", [](MemoryStore& s) { s.replace(record("b")); }},
      {"exportAll", [](MemoryStore& s) { s.exportAll(); }},
      {"batch", [](MemoryStore& s) { s.batch([](MemoryStore& copy) { copy.upsert({}); }); }},
  };
  return operations;
}

TEST(MemoryStorage, AFailedReadRaisesFromEveryOperationAndTouchesNothing) {
  kiv_test::ScratchDir dir;
  const std::string path = dir.file("mem.json");
  JsonFileMemoryStorage(path).write({record("a")});
  const std::string good = slurp(path);
  MemoryStore store(std::make_shared<JsonFileMemoryStorage>(path));
  for (const auto& [name, operation] : everyOperation()) {
    std::exception_ptr error;
    {
      // A passing EMFILE while the file is opened. The error is looked at
      // only afterwards: UBSan's checks need a descriptor of their own.
      const kiv_test::NoFreeDescriptor emfile;
      try {
        operation(store);
      } catch (...) {
        error = std::current_exception();
      }
    }
    EXPECT_EQ(failure([&] { if (error) std::rethrow_exception(error); }), "无法读取文件: " + path) << name;
    EXPECT_EQ(slurp(path), good) << name;
    EXPECT_TRUE(siblings(dir, "mem.json").empty()) << name;
  }
  // The file was never damaged: once it can be opened, all is there.
  EXPECT_EQ(store.list({}).size(), 1u);
}

TEST(MemoryStorage, AFifoOrADeviceAtThePathFailsAtOnce) {
  kiv_test::ScratchDir dir;
  const std::string fifo = dir.file("mem.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string device = dir.file("zero.json");
  stdfs::create_symlink("/dev/zero", device);
  const kiv_test::Deadline deadline(10);
  for (const std::string& path : {fifo, device}) {
    MemoryStore store(std::make_shared<JsonFileMemoryStorage>(path));
    for (const auto& [name, operation] : everyOperation()) {
      EXPECT_EQ(failure([&] { operation(store); }), "无法读取文件: " + path) << name;
    }
  }
  EXPECT_TRUE(stdfs::is_fifo(fifo));
  EXPECT_TRUE(stdfs::is_symlink(device));
  EXPECT_EQ(siblings(dir, "mem.json"), std::vector<std::string>{"zero.json"});
}

// Memory running out while the file is read says nothing of the file: the
// operation fails with the read message and the file stays as it is. Run in
// a child whose address space leaves no room for the file's text.
TEST(MemoryStorage, MemoryRunningOutWhileReadingIsAFailedRead) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve the address space an address-space limit would count";
#endif
  kiv_test::ScratchDir dir;
  const std::string path = dir.file("mem.json");
  MemoryRecord big = record("big");
  big.value = kiv::json::Value::string(std::string(std::size_t{64} << 20, 'x'));
  JsonFileMemoryStorage(path).write({big});
  big = MemoryRecord();
  const std::string good = slurp(path);
  MemoryStore store(std::make_shared<JsonFileMemoryStorage>(path));
  EXPECT_EXIT(
      {
        const kiv_test::AddressSpaceRoom room(std::size_t{16} << 20);
        const std::string message = failure([&] { store.upsert({}); });
        std::_Exit(message == "无法读取文件: " + path ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(slurp(path), good);
  EXPECT_TRUE(siblings(dir, "mem.json").empty());
}

// The file wraps each value in the list's array and its record's object:
// a value may hold 998 levels for the file to stay within the parser's 1000.
TEST(MemoryStorage, AListTooDeepToReadBackIsRefusedBeforeAnythingIsWritten) {
  kiv_test::ScratchDir dir;
  const std::string path = dir.file("mem.json");
  JsonFileMemoryStorage storage(path);
  MemoryRecord deepest = record("deepest");
  deepest.value = nestedValue(kiv::json::kMaxDepth - 2);
  storage.write({record("a"), deepest});
  const std::string good = slurp(path);
  EXPECT_EQ(JsonFileMemoryStorage(path).read().size(), 2u);

  MemoryStore store(std::make_shared<JsonFileMemoryStorage>(path));
  kiv::ai_memory::UpsertInput in;
  in.key = "too deep";
  in.value = nestedValue(kiv::json::kMaxDepth - 1);
  EXPECT_EQ(failure([&] { store.upsert(in); }), "JSON 嵌套层级过深");
  in.key = "deepest";
  in.scope = "s";
  EXPECT_EQ(failure([&] { store.upsert(in); }), "JSON 嵌套层级过深");  // an update as well
  EXPECT_EQ(failure([&] { store.batch([&](MemoryStore& copy) { copy.upsert(in); }); }), "JSON 嵌套层级过深");
  EXPECT_EQ(slurp(path), good);
  EXPECT_TRUE(siblings(dir, "mem.json").empty());

  // Refused before a damaged file is moved aside, too.
  spit(path, "[{");
  EXPECT_TRUE(storage.read().empty());
  MemoryRecord tooDeep = record("too deep");
  tooDeep.value = nestedValue(kiv::json::kMaxDepth - 1);
  EXPECT_EQ(failure([&] { storage.write({deepest, tooDeep}); }), "JSON 嵌套层级过深");
  EXPECT_EQ(failure([&] { store.batch([&](MemoryStore& copy) { copy.replace(tooDeep); }); }),
            "JSON 嵌套层级过深");
  EXPECT_EQ(slurp(path), "[{");
  EXPECT_TRUE(siblings(dir, "mem.json").empty());
}

TEST(MemoryStorage, AFailedWriteLeavesTheDamagedFileWhereItWas) {
  const std::string damaged = "[{\"key\":\"a\"";
  MemoryRecord big = record("big");
  big.value = kiv::json::Value::string(std::string(100000, 'x'));
  // Straight through the storage after its read, and through a store's
  // batch, which reads the file once and writes its indexed copy back once.
  using Storage = std::shared_ptr<JsonFileMemoryStorage>;
  const std::pair<const char*, std::function<void(const Storage&)>> writers[] = {
      {"write", [&](const Storage& storage) { storage->write({big}); }},
      {"batch",
       [&](const Storage& storage) { MemoryStore(storage).batch([&](MemoryStore& copy) { copy.replace(big); }); }},
  };
  for (const auto& [name, write] : writers) {
    kiv_test::ScratchDir dir;
    const std::string path = dir.file("mem.json");
    spit(path, damaged);
    const Storage storage = std::make_shared<JsonFileMemoryStorage>(path);
    ASSERT_TRUE(storage->read().empty());
    std::string message;
    {
      const kiv_test::FileSizeLimit limit(4096);
      message = failure([&] { write(storage); });
    }
    EXPECT_EQ(message.rfind("无法写入文件: " + path + ".tmp-", 0), 0u) << name << ": " << message;
    EXPECT_EQ(slurp(path), damaged) << name;
    EXPECT_TRUE(siblings(dir, "mem.json").empty()) << name;
    // The next write that succeeds still keeps it aside.
    write(storage);
    const std::vector<std::string> kept = siblings(dir, "mem.json");
    ASSERT_EQ(kept.size(), 1u) << name;
    EXPECT_EQ(slurp(dir.file(kept[0])), damaged) << name;
    EXPECT_EQ(storage->read().size(), 1u) << name;
  }
}

}  // namespace
