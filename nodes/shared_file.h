// Files every node reads and writes: records of a fixed size (a classic
// game's player file) changed in place under a lock of just that record,
// and whole small files (a JSON save) replaced at once under a lock of the
// file. A door killed while it holds a lock lets go of it at that moment.
// Every wait for a lock ends after its timeout with Status::timed_out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nodes/data_folder.h"

namespace nodes {

constexpr int LOCK_TIMEOUT_MS = 5000;
constexpr std::size_t MOST_RECORD_BYTES = 65536;
constexpr std::size_t MOST_SHARED_FILE_BYTES = 1 << 20;

class RecordFile {
 public:
  // Opens `name` in `folder`, making it when it is missing.
  static std::unique_ptr<RecordFile> open(const DataFolder& folder, const std::string& name, std::size_t record_size,
                                          std::string& error);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  std::size_t record_size() const { return size_; }
  // Whole records in the file now.
  std::int64_t count() const;
  // Record `index` as it is, under a shared lock; a record past the end
  // reads as zeros.
  Result read(std::int64_t index, std::vector<std::uint8_t>& record, int timeout_ms = LOCK_TIMEOUT_MS) const;
  // Reads record `index`, lets `change` change it and writes it back, all
  // under the record's lock; `change` returns false to write nothing.
  Result update(std::int64_t index, const std::function<bool(std::vector<std::uint8_t>&)>& change,
                int timeout_ms = LOCK_TIMEOUT_MS);
  // Adds `record` after the last whole record; `index` is where it went.
  Result append(const std::vector<std::uint8_t>& record, std::int64_t& index, int timeout_ms = LOCK_TIMEOUT_MS);

 private:
  RecordFile() = default;
  Result range_of(std::int64_t index, off_t& start) const;
  Result failed() const;
  int fd_ = -1;
  std::size_t size_ = 0;
  std::string name_;
};

// The whole of `name` as last written (no lock needed: it is only ever
// replaced at once). A missing file reads as empty.
Result read_shared_file(const DataFolder& folder, const std::string& name, std::string& content,
                        std::size_t limit = MOST_SHARED_FILE_BYTES);
// Reads `name`, lets `change` change the text and replaces the file with
// it, under the lock of NAME.lock; `change` returns false to write nothing.
// A file that cannot be read (too large, a FIFO, a link) is refused, or,
// with `start_over`, reported on standard error and replaced as if empty.
Result update_shared_file(const DataFolder& folder, const std::string& name,
                          const std::function<bool(std::string&)>& change, int timeout_ms = LOCK_TIMEOUT_MS,
                          std::size_t limit = MOST_SHARED_FILE_BYTES, bool start_over = false);

}  // namespace nodes
