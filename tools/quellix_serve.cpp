// quellix-serve: the door server. Boards (or callers) connect over rlogin or
// telnet; every caller gets the lowest free node and a door process of their
// own on their connection, started with a BBSDEV.DRP that says who they are.
//
//   quellix-serve [--rlogin [HOST:]PORT] [--telnet [HOST:]PORT] [--max-nodes N]
//                 [--minutes M] [--config FILE] [OPTIONS] -- PROGRAM ARGS...
//
// SIGHUP re-reads the configuration without dropping anyone; SIGTERM ends
// every door and then the server.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "tools/serve/server.h"

int main(int argc, char** argv) {
  // Descriptors 0-2 are taken, so that no socket of a caller's can be one.
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) open("/dev/null", O_RDWR);
  }
  serve::CommandLine line;
  std::string error;
  if (!serve::parse_command_line(argc, argv, line, error)) {
    std::fprintf(stderr, "quellix-serve: %s\n%s", error.c_str(), serve::USAGE);
    return 2;
  }
  if (line.help) {
    std::fputs(serve::USAGE, stdout);
    return 0;
  }
  if (line.version) {
    std::printf("quellix-serve %s\n", QUELLIX_VERSION);
    return 0;
  }
  serve::Settings settings;
  if (!serve::load_settings(line, settings, error)) {
    std::fprintf(stderr, "quellix-serve: %s\n", error.c_str());
    return 2;
  }
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGCHLD, SIGHUP, SIGTERM, SIGINT}) sigaddset(&set, s);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Every unfinished handshake holds a descriptor.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 1 << 16);
    setrlimit(RLIMIT_NOFILE, &files);
  }
  serve::Log log;
  serve::Server server(line, settings, log);
  if (!server.start()) return 1;
  return server.run();
}
