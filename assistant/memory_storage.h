// Where a memory store keeps its records: the whole list, read whole and
// written whole. JsonFileMemoryStorage keeps it in the memory file, a JSON
// array of record documents written with an indent of 2; InMemoryStorage
// keeps it in a vector.
//
// The memory file must never lose a memory, so the file storage departs
// from a plain write-then-rename in these ways:
//  - The new text goes to a temporary file of its own, path + ".tmp-" + pid
//    + "-" + random hex, created exclusively (never through an existing file
//    or link) with mode 0600, every byte checked and flushed to disk, then
//    renamed over the path in one step; the folder is flushed after it. A
//    failed rename removes the temporary file and keeps the old memory file;
//    there is no remove-then-rename fallback, which could leave no file.
//  - Only a file read whole whose text is not JSON (nesting past the
//    parser's limit included) or not an array is damaged: it still reads as
//    an empty list, and the write that follows that read moves it aside to
//    path + ".corrupt-" + the UTC time, so its contents stay on disk. It is
//    moved only once the new text is complete on disk in the temporary
//    file, right before the rename, so a failed write leaves it in place. An
//    empty file is simply replaced; a folder at the path reads as empty and
//    is never moved (the rename over it fails).
//  - A read that fails is not a damaged file: a file that cannot be opened
//    or read (EMFILE, EACCES, EIO; a FIFO or a device, which are never
//    read; a file past 512 MiB, whatever size it reports, which is read no
//    further), a path that cannot be examined, and memory running out raise
//    "无法读取文件: " + path, and the operation writes and moves nothing.
//  - A list whose file the reader could not read back, nested past the JSON
//    parser's limit once wrapped in the file's array and record objects, is
//    refused with the parser's "JSON 嵌套层级过深" before anything is
//    written. Every writer of the file (memory store, learning and
//    distillation engines) writes through here, so none can make it
//    unreadable.
//  - An empty path, and a path holding a zero byte, are refused before the
//    write makes a folder or a temporary file.
//  - Within the process, writers of one file take one mutex (lockForUpdate),
//    keyed by the absolute, lexically normal path, so read-modify-write
//    operations of different stores on one file never interleave. Other
//    processes are not locked out: the last writer wins, and a reader
//    always sees a whole file, the old one or the new one. The temporary
//    file of a writer killed mid-write stays in place: it may belong to a
//    live writer, whose rename removing it would break.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "assistant/memory_record.h"

namespace kiv::ai_memory {

class MemoryStorage {
 public:
  virtual ~MemoryStorage() = default;
  virtual std::vector<MemoryRecord> read() = 0;
  virtual void write(const std::vector<MemoryRecord>& records) = 0;
  // The first record with this scope and key; and the replacement of one
  // record, over the first with its memory id, scope and key, else appended
  // at the end. These defaults read the whole list (and write it whole), one
  // read each; a storage that holds an indexed list in memory answers them
  // without copying the list (IndexedMemoryStorage).
  virtual std::optional<MemoryRecord> find(const std::string& scope, const std::string& key);
  virtual void put(const MemoryRecord& record);
  // Held by a store from its first read of an operation to its write, so
  // that no other store on the same records writes in between. The default
  // holds nothing: an in-memory list belongs to the one store built on it.
  virtual std::unique_lock<std::mutex> lockForUpdate() { return {}; }
};

class JsonFileMemoryStorage : public MemoryStorage {
 public:
  // Touches no file and checks nothing.
  explicit JsonFileMemoryStorage(std::string path) : path_(std::move(path)) {}

  // A missing path, a folder, an empty file, a text that is not JSON or not
  // an array all read as an empty list; elements that are not objects are
  // skipped. A read that fails raises "无法读取文件: " + path.
  std::vector<MemoryRecord> read() override;

  // Failures: "JSON 嵌套层级过深" (kiv::json::Error) for a list too deep to
  // read back, before anything is touched; "无法写入文件: " + the temporary
  // path when the temporary file cannot be created or written;
  // "无法重命名记忆文件: " + path + " (" + reason + ")" when the damaged
  // file cannot be moved aside or the rename fails. The old file is kept in
  // every case (a damaged one under its ".corrupt-" name once moved).
  void write(const std::vector<MemoryRecord>& records) override;

  std::unique_lock<std::mutex> lockForUpdate() override;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  // Set by a read that found a damaged regular file: the next write moves
  // it aside first. Read and written under lockForUpdate.
  bool damagedFileSeen_ = false;
};

class InMemoryStorage : public MemoryStorage {
 public:
  InMemoryStorage() = default;
  explicit InMemoryStorage(std::vector<MemoryRecord> records) : records_(std::move(records)) {}

  std::vector<MemoryRecord> read() override { return records_; }
  void write(const std::vector<MemoryRecord>& records) override {
    if (&records != &records_) records_ = records;
    ++writes_;
  }

  const std::vector<MemoryRecord>& records() const { return records_; }
  // How many times the list was written.
  std::size_t writeCount() const { return writes_; }

 private:
  std::vector<MemoryRecord> records_;
  std::size_t writes_ = 0;
};

// The text of the memory file for `records`: "[]" for none. Throws
// "JSON 嵌套层级过深" when the reader could not read that text back.
std::string memoryFileText(const std::vector<MemoryRecord>& records);

}  // namespace kiv::ai_memory
