// DOS files over the host's file system: DOS names resolved without regard
// to case, text mode with CR LF and Ctrl-Z as DOS programs expect them.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/internal.h"

namespace fs = std::filesystem;

struct DOSFILE {
  std::FILE* host = nullptr;
  bool text = true;
  bool eof = false;
  bool error = false;
  int pending = -1;  // a byte read ahead while looking for CR LF
};

namespace pc {
namespace {

int g_current_drive = 2;  // C:
std::vector<std::string> g_data_folders;

// The folder the running executable lies in, "" when unknown.
std::string executable_folder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? "" : exe.parent_path().string();
}

std::string drive_root(int drive) {
  const auto& roots = machine().wiring.drive_roots;
  std::string r = drive >= 0 && drive < static_cast<int>(roots.size()) && !roots[drive].empty() ? roots[drive] : "/";
  if (r.back() != '/') r += '/';
  return r;
}

std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The entry of `dir` whose name matches `name` regardless of case: the exact
// name when it exists, else the first case-insensitive match in sorted order.
std::string match_entry(const std::string& dir, const std::string& name) {
  std::error_code ec;
  fs::path exact = fs::path(dir.empty() ? "." : dir) / name;
  if (fs::exists(fs::symlink_status(exact, ec)) && !ec) return name;
  std::string best;
  for (const auto& entry : fs::directory_iterator(dir.empty() ? "." : dir, ec)) {
    std::string candidate = entry.path().filename().string();
    if (strcasecmp(candidate.c_str(), name.c_str()) == 0 && (best.empty() || candidate < best)) {
      best = candidate;
    }
  }
  return best.empty() ? name : best;
}

}  // namespace

void reset_dos_files() {
  g_current_drive = 2;
  g_data_folders.clear();
}

}  // namespace pc

std::string dos_host_path(const char* name) {
  std::string path(name ? name : "");
  // A name that starts with a slash is a Linux path; only drive letters and
  // backslash-rooted names are DOS ones, under the drive's mapped folder.
  const bool linux_path = !path.empty() && path[0] == '/';
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  int drive = pc::g_current_drive;
  bool explicit_drive = false;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    drive = std::toupper(static_cast<unsigned char>(path[0])) - 'A';
    path.erase(0, 2);
    explicit_drive = true;
  }
  std::string base;
  if (linux_path) {
    base = "/";
  } else if (!path.empty() && path[0] == '/') {
    base = pc::drive_root(drive);
  } else if (explicit_drive && drive != pc::g_current_drive) {
    base = pc::drive_root(drive);
  }
  std::string resolved = base;
  bool absolute = !base.empty();
  for (const std::string& part : pc::split(path)) {
    std::string dir = resolved;
    std::string found = (part == "." || part == "..") ? part : pc::match_entry(dir, part);
    if (!resolved.empty() && resolved.back() != '/') resolved += '/';
    resolved += found;
  }
  if (resolved.empty()) resolved = absolute ? base : ".";
  return resolved;
}

DOSFILE* dos_fopen(const char* name, const char* mode) {
  platform_service();
  std::string host_mode;
  bool text = true;
  for (const char* m = mode; *m; ++m) {
    if (*m == 'b') {
      text = false;
    } else if (*m != 't') {
      host_mode += *m;
    }
  }
  host_mode += 'b';
  const bool update = host_mode.find('+') != std::string::npos;
  int flags = update ? O_RDWR : host_mode[0] == 'r' ? O_RDONLY : O_WRONLY;
  if (host_mode[0] == 'w' || host_mode[0] == 'a') flags |= O_CREAT;
  if (host_mode[0] == 'a') flags |= O_APPEND;
  // Only a regular file is a DOS file here. A FIFO nobody writes, a device
  // or a directory would block the door or feed it for ever, so the open
  // itself never waits and the type is checked before anything is read,
  // written or truncated.
  const std::string path = dos_host_path(name);
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || fcntl(fd, F_SETFL, flags & O_APPEND) != 0 ||
      (host_mode[0] == 'w' && ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* host = fdopen(fd, host_mode.c_str());
  if (!host) {
    ::close(fd);
    return nullptr;
  }
  auto* f = new DOSFILE;
  f->host = host;
  f->text = text;
  return f;
}

int dos_fclose(DOSFILE* f) {
  if (!f) return DOS_EOF;
  int r = std::fclose(f->host);
  delete f;
  return r == 0 ? 0 : DOS_EOF;
}

int dos_fgetc(DOSFILE* f) {
  if (f->eof) return DOS_EOF;
  int c;
  if (f->pending >= 0) {
    c = f->pending;
    f->pending = -1;
  } else {
    c = std::fgetc(f->host);
  }
  if (c == EOF) {
    if (std::ferror(f->host)) f->error = true;
    f->eof = true;
    return DOS_EOF;
  }
  if (!f->text) return c;
  if (c == 0x1A) {
    f->eof = true;
    return DOS_EOF;
  }
  if (c == '\r') {
    int next = std::fgetc(f->host);
    if (next == '\n') return '\n';
    if (next != EOF) f->pending = next;
  }
  return c;
}

char* dos_fgets(char* buffer, int size, DOSFILE* f) {
  if (size <= 0) return nullptr;
  int n = 0;
  while (n < size - 1) {
    int c = dos_fgetc(f);
    if (c == DOS_EOF) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0) return nullptr;
  buffer[n] = '\0';
  return buffer;
}

std::size_t dos_fread(void* data, std::size_t size, std::size_t count, DOSFILE* f) {
  if (size == 0 || count == 0) return 0;
  auto* out = static_cast<unsigned char*>(data);
  std::size_t total = size * count, got = 0;
  if (!f->text && f->pending < 0) {
    got = std::fread(out, 1, total, f->host);
    if (got < total) {
      f->eof = std::feof(f->host) != 0;
      f->error = std::ferror(f->host) != 0;
    }
    return got / size;
  }
  while (got < total) {
    int c = dos_fgetc(f);
    if (c == DOS_EOF) break;
    out[got++] = static_cast<unsigned char>(c);
  }
  return got / size;
}

int dos_fputc(int c, DOSFILE* f) {
  if (f->text && c == '\n' && std::fputc('\r', f->host) == EOF) return DOS_EOF;
  return std::fputc(c, f->host) == EOF ? DOS_EOF : (c & 0xFF);
}

std::size_t dos_fwrite(const void* data, std::size_t size, std::size_t count, DOSFILE* f) {
  if (!f->text) return std::fwrite(data, size, count, f->host);
  const auto* in = static_cast<const unsigned char*>(data);
  std::size_t total = size * count;
  for (std::size_t i = 0; i < total; ++i) {
    if (dos_fputc(in[i], f) == DOS_EOF) return size ? i / size : 0;
  }
  return count;
}

int dos_feof(DOSFILE* f) { return f->eof ? 1 : 0; }
int dos_ferror(DOSFILE* f) { return f->error ? 1 : 0; }

long dos_ftell(DOSFILE* f) { return std::ftell(f->host) - (f->pending >= 0 ? 1 : 0); }

int dos_fseek(DOSFILE* f, long offset, int whence) {
  f->pending = -1;
  f->eof = false;
  int w = whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
  return std::fseek(f->host, offset, w) == 0 ? 0 : -1;
}

int dos_access(const char* name, int mode) {
  std::string path = dos_host_path(name);
  int m = (mode & 2) ? W_OK : F_OK;
  return ::access(path.c_str(), m) == 0 ? 0 : -1;
}

bool dos_inside_current_directory(const char* name) {
  std::error_code ec;
  const fs::path here = fs::canonical(fs::current_path(ec), ec);
  if (ec) return false;
  const fs::path target = fs::canonical(dos_host_path(name), ec);
  if (ec) return false;
  const auto mismatch = std::mismatch(here.begin(), here.end(), target.begin(), target.end());
  return mismatch.first == here.end() && mismatch.second != target.end();
}

void dos_add_data_folder(const char* folder) { pc::g_data_folders.emplace_back(folder ? folder : ""); }

std::string dos_find_data_file(const char* name) {
  if (dos_access(name, 0) == 0) return name;
  std::vector<std::string> folders = pc::g_data_folders;
  const std::string beside_executable = pc::executable_folder();
  if (!beside_executable.empty()) {
    folders.push_back(beside_executable + "/../share/quellix");
    folders.push_back(beside_executable);
  }
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    const char last = folder.back();
    const std::string candidate = folder + (last == '/' || last == '\\' ? "" : "\\") + name;
    if (dos_access(candidate.c_str(), 0) == 0) return candidate;
  }
  return name;
}

int dos_remove(const char* name) { return std::remove(dos_host_path(name).c_str()) == 0 ? 0 : -1; }

int dos_rename(const char* from, const char* to) {
  return std::rename(dos_host_path(from).c_str(), dos_host_path(to).c_str()) == 0 ? 0 : -1;
}

int dos_getdisk() { return pc::g_current_drive; }

void dos_setdisk(int drive) {
  if (drive >= 0 && drive < 26) pc::g_current_drive = drive;
}

int dos_getcurdir(char* buffer, int size) {
  std::error_code ec;
  std::string cwd = fs::current_path(ec).string();
  std::string root = pc::drive_root(pc::g_current_drive);
  if (cwd.compare(0, root.size(), root) == 0) {
    cwd.erase(0, root.size());
  } else if (cwd + "/" == root) {
    cwd.clear();
  }
  for (char& c : cwd) {
    if (c == '/') c = '\\';
  }
  if (static_cast<int>(cwd.size()) + 1 > size) return -1;
  std::memcpy(buffer, cwd.c_str(), cwd.size() + 1);
  return 0;
}

int dos_chdir(const char* name) {
  std::string path = dos_host_path(name);
  return ::chdir(path.c_str()) == 0 ? 0 : -1;
}
