/*
 * Writes log lines straight to descriptor 2 and makes foreign text fit for them. The constructor
 * settles once whether lines start with a priority or a local time; each write then waits a
 * limited time for room, and counts the line as lost if none comes.
 */
#include "tools/serve/log.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace serve {

Log::Log() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  struct stat st{};
  unsigned long long device = 0, inode = 0;
  // The variable is inherited even when standard error has been redirected, so its device and
  // inode must match those of descriptor 2.
  journal_ = stream && std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 && fstat(2, &st) == 0 &&
             st.st_dev == device && st.st_ino == inode;
}

void Log::write(int priority, const std::string& line) {
  std::string text;
  if (journal_) {
    text = "<" + std::to_string(priority) + ">";
  } else {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
    text = stamp;
  }
  // Within one pipe buffer's atomic write, so lines never mix.
  text += line.substr(0, 4000);
  // Added after the cut to 4000 bytes, so a long line cannot push the count out.
  if (lost_ > 0) text += " (" + std::to_string(lost_) + " log lines lost before this one)";
  text += "\n";
  pollfd p{2, POLLOUT, 0};
  if (::poll(&p, 1, 1000) != 1 || !(p.revents & POLLOUT)) {
    ++lost_;
    return;
  }
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(2, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  lost_ = 0;
}

std::string in_quotes(const std::string& text) { return "\"" + escaped(text) + "\""; }

std::string escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // Escaping the backslash keeps a real newline, shown as \x0a, distinct from those four
    // characters typed, shown as \\x0a.
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace serve
