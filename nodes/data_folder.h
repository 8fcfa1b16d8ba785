// The door's shared data folder, and the careful ways in: every name is
// opened relative to the folder, no symbolic link is followed, a FIFO or
// device is never waited on, and only a regular file with no other name is
// used. Several boards and users may share the folder (see nodes/README.md),
// so whatever is in it may have been put there by someone hostile.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace nodes {

enum class Status { done, timed_out, refused };

// How a call ended: done, a lock that did not come in time, or a file, name
// or call the helpers refused (`error` says which and why).
struct Result {
  Status status = Status::done;
  std::string error;
  bool ok() const { return status == Status::done; }
  static Result refused(std::string why) { return {Status::refused, std::move(why)}; }
};

// One line on standard error about something in the data folder that was
// passed over, so that a sysop can find it.
void report_skipped(const std::string& what, const std::string& why);

// Whether `name` may name a file of the data folder: 1 to 64 letters,
// digits, '.', '_' and '-', not starting with a dot.
bool valid_name(std::string_view name);

class DataFolder {
 public:
  DataFolder() = default;
  ~DataFolder();
  DataFolder(DataFolder&& other) noexcept;
  DataFolder& operator=(DataFolder&& other) noexcept;
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;

  // DOORKIT_DATA_FOLDER, else the door's folder (the current one).
  static std::string default_path();
  // Opens an existing folder.
  Result open(const std::string& path);
  // Opens the subfolder `name` of `parent`, making it (mode 2770 as the
  // umask allows) when it is missing.
  Result open_sub(const DataFolder& parent, const std::string& name);

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  bool is_open() const { return fd_ >= 0; }

  // Opens the regular file `name` with `flags` (O_RDONLY, O_RDWR, and
  // O_CREAT to make it, mode 0660 as the umask allows). -1 and `error`
  // when it is not there (errno ENOENT), may not be opened so (EACCES), or
  // is no plain file of ours to use (ELOOP, ENXIO, EINVAL).
  int open_file(const std::string& name, int flags, std::string& error) const;
  // Reads a whole file of at most `limit` bytes.
  Result read_file(const std::string& name, std::size_t limit, std::string& content) const;
  // Replaces `name` with `content` at once: a new file written and flushed
  // to the disk, then renamed over the old one.
  Result replace_file(const std::string& name, std::string_view content) const;
  // Removes `name` (whatever it is; never what a link points to).
  void remove(const std::string& name) const;

 private:
  int fd_ = -1;
  std::string path_;
};

// Eight hexadecimal digits nobody else picks.
std::string random_hex();

// Reads `size` bytes at `at`, retrying short reads; a read that ends at
// the end of the file fills the rest with zeros when `zeros_past_end`,
// else fails.
bool read_exactly(int fd, void* buffer, std::size_t size, off_t at, bool zeros_past_end = false);
bool write_exactly(int fd, const void* buffer, std::size_t size, off_t at);

// Reads all of `fd` from offset 0, at most `limit` bytes.
Result read_all(int fd, std::size_t limit, std::string& content);

// Open-file-description locks: a door that dies lets go of what it held,
// and a lock taken through one open file is not shared with another one of
// the same process. `type` F_RDLCK or F_WRLCK; a length of 0 runs to the
// end of any file. The wait ends after `timeout_ms` (0: no wait).
Result lock_range(int fd, short type, off_t start, off_t length, int timeout_ms);
void unlock_range(int fd, off_t start, off_t length);
// Whether another open file holds a lock over any byte of the range.
bool locked_elsewhere(int fd, off_t start, off_t length);

// RAII form of lock_range.
class RangeLock {
 public:
  RangeLock(int fd, short type, off_t start, off_t length, int timeout_ms)
      : fd_(fd), start_(start), length_(length), result_(lock_range(fd, type, start, length, timeout_ms)) {}
  ~RangeLock() {
    if (result_.ok()) unlock_range(fd_, start_, length_);
  }
  RangeLock(const RangeLock&) = delete;
  RangeLock& operator=(const RangeLock&) = delete;
  const Result& result() const { return result_; }

 private:
  int fd_;
  off_t start_, length_;
  Result result_;
};

}  // namespace nodes
