#include "host/process/child_program.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace host {

void prepare_child_program() {
  if (close_range(STDERR_FILENO + 1, ~0U, 0) != 0) {
    for (long fd = STDERR_FILENO + 1, last = sysconf(_SC_OPEN_MAX); fd < last; ++fd) close(static_cast<int>(fd));
  }
  // Handled signals are reset by exec itself; ignored ones would stay so.
  for (int s : {SIGINT, SIGQUIT, SIGPIPE}) signal(s, SIG_DFL);
}

}  // namespace host
