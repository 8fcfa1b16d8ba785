/*
 * Gives nodes two ways to share a file. RecordFile changes fixed-size records in place, each under
 * a lock on its own bytes, and append() locks the whole file to add one. The two functions at the
 * end treat a small file as one text: update_shared_file() reads, changes and replaces it under a
 * separate lock file, while read_shared_file() takes no lock.
 */
#include "nodes/shared_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nodes {
namespace {

// Records beyond this offset are refused: a hostile index must not make a
// file of terabytes.
constexpr off_t MOST_RECORD_FILE_BYTES = off_t{1} << 32;

}  // namespace

std::unique_ptr<RecordFile> RecordFile::open(const DataFolder& folder, const std::string& name, std::size_t record_size,
                                             std::string& error) {
  if (record_size == 0 || record_size > MOST_RECORD_BYTES) {
    error = name + ": records of " + std::to_string(record_size) + " bytes";
    return nullptr;
  }
  std::string why;
  const int fd = folder.open_file(name, O_RDWR | O_CREAT, why);
  if (fd < 0) {
    error = folder.path() + "/" + name + " " + why;
    return nullptr;
  }
  std::unique_ptr<RecordFile> file(new RecordFile);
  file->fd_ = fd;
  file->size_ = record_size;
  file->name_ = folder.path() + "/" + name;
  return file;
}

RecordFile::~RecordFile() {
  if (fd_ >= 0) close(fd_);
}

// The division leaves out a partial record at the end: 250 bytes in records of 100 count as 2.
std::int64_t RecordFile::count() const {
  struct stat st {};
  return fstat(fd_, &st) == 0 ? st.st_size / static_cast<off_t>(size_) : 0;
}

// Reads errno, so it must be called before anything else can change it.
Result RecordFile::failed() const { return Result::refused(name_ + ": " + std::strerror(errno)); }

Result RecordFile::range_of(std::int64_t index, off_t& start) const {
  // Dividing the limit keeps the test itself from overflowing. Records of 100 bytes allow indexes
  // up to 42949671, whose last byte still lies below 4 GiB. `start` is set only for an index that
  // passes.
  if (index < 0 || index >= MOST_RECORD_FILE_BYTES / static_cast<off_t>(size_)) {
    return Result::refused(name_ + ": no record " + std::to_string(index));
  }
  start = static_cast<off_t>(index) * static_cast<off_t>(size_);
  return {};
}

Result RecordFile::read(std::int64_t index, std::vector<std::uint8_t>& record, int timeout_ms) const {
  off_t start = 0;
  Result r = range_of(index, start);
  if (!r.ok()) return r;
  RangeLock lock(fd_, F_RDLCK, start, static_cast<off_t>(size_), timeout_ms);
  if (!lock.result().ok()) return lock.result();
  record.resize(size_);
  return read_exactly(fd_, record.data(), size_, start, true) ? Result{} : failed();
}

Result RecordFile::update(std::int64_t index, const std::function<bool(std::vector<std::uint8_t>&)>& change,
                          int timeout_ms) {
  off_t start = 0;
  Result r = range_of(index, start);
  if (!r.ok()) return r;
  RangeLock lock(fd_, F_WRLCK, start, static_cast<off_t>(size_), timeout_ms);
  if (!lock.result().ok()) return lock.result();
  std::vector<std::uint8_t> record(size_);
  if (!read_exactly(fd_, record.data(), size_, start, true)) return failed();
  if (!change(record)) return {};
  // The routine may not grow or shrink a record: what it left is cut or padded.
  record.resize(size_);
  // An index past the end makes the file longer: writing record 5 of a file with 2 leaves 2 to 4
  // as zeros, and count() then gives 6.
  return write_exactly(fd_, record.data(), size_, start) ? Result{} : failed();
}

Result RecordFile::append(const std::vector<std::uint8_t>& record, std::int64_t& index, int timeout_ms) {
  // Start 0 and length 0 lock the whole file, however far it grows, so this also waits for readers
  // and writers of single records.
  RangeLock lock(fd_, F_WRLCK, 0, 0, timeout_ms);
  if (!lock.result().ok()) return lock.result();
  // Counted only under the lock, or two doors could choose the same place. A partial record at the
  // end is written over: with 250 bytes and records of 100, the new one starts at 200.
  index = count();
  off_t start = 0;
  Result r = range_of(index, start);
  if (!r.ok()) return r;
  std::vector<std::uint8_t> whole = record;
  whole.resize(size_);
  return write_exactly(fd_, whole.data(), size_, start) ? Result{} : failed();
}

Result read_shared_file(const DataFolder& folder, const std::string& name, std::string& content, std::size_t limit) {
  std::string why;
  const int fd = folder.open_file(name, O_RDONLY, why);
  if (fd < 0) {
    content.clear();
    // A missing file is no failure, so the first update of a new file starts from empty text.
    return errno == ENOENT ? Result{} : Result::refused(folder.path() + "/" + name + " " + why);
  }
  Result r = read_all(fd, limit, content);
  close(fd);
  if (!r.ok()) r.error = folder.path() + "/" + name + " " + r.error;
  return r;
}

Result update_shared_file(const DataFolder& folder, const std::string& name,
                          const std::function<bool(std::string&)>& change, int timeout_ms, std::size_t limit,
                          bool start_over) {
  if (!valid_name(name) || !valid_name(name + ".lock")) return Result::refused("bad file name " + name);
  std::string why;
  // The lock has a file of its own because the data file is replaced: a lock on that would stay
  // with the old file while others locked the new one. The lock file is left in place for the next
  // update.
  const int lock_fd = folder.open_file(name + ".lock", O_RDWR | O_CREAT, why);
  if (lock_fd < 0) return Result::refused(folder.path() + "/" + name + ".lock " + why);
  Result r;
  {
    RangeLock lock(lock_fd, F_WRLCK, 0, 1, timeout_ms);
    r = lock.result();
    std::string content;
    if (r.ok()) r = read_shared_file(folder, name, content, limit);
    if (r.status == Status::refused && start_over) {
      report_skipped(r.error, "replaced");
      content.clear();
      r = {};
    }
    if (r.ok() && change(content)) {
      // Text over the limit is refused before anything is written, so the file keeps its former
      // content.
      r = content.size() > limit ? Result::refused(name + ": would be larger than " + std::to_string(limit) + " bytes")
                                 : folder.replace_file(name, content);
    }
  }
  close(lock_fd);
  return r;
}

}  // namespace nodes
