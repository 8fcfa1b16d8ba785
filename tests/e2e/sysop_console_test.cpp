// The sysop console as the machine's sysops meet it: root and the sysop
// group see and attach every door, other accounts only their own; a
// killed door's socket is never chosen and is removed; the attached view
// draws code page 437's box drawing whatever the door's locale; the shell's
// banner on a stdio line reaches the attached sysop, not the caller; names
// in `list` are shown as glyphs, never as the bytes they hold.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/sysop_fixture.h"
#include "tests/support/door_process.h"
#include "tests/support/pty_harness.h"

namespace {

using namespace std::chrono_literals;
using namespace sysop_test;
using testing_support::PtySession;
using testing_support::receive_until;

// The sysop's tool as `account`, in a terminal.
std::unique_ptr<PtySession> tool_as(const LocalAccount& account, const OpenFolder& world,
                                    const std::vector<std::string>& args, const Environment& env) {
  const std::string tool = world.tool();
  return PtySession::run_function(
      [&account, tool, args] {
        if (!account.become()) return 99;
        std::vector<char*> argv{const_cast<char*>(tool.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        return 98;
      },
      env, 25, 120);
}

std::string listed(std::unique_ptr<PtySession> list) {
  if (!list) return "";
  list->wait_exit();
  return list->screen_text();
}

// Under the machine's shared folder (setgid to the sysop group, sticky), a
// door that runs as the board's account is seen by root and by a member of
// the group, who may attach it; another account does not see it.
TEST(SysopConsole, RootAndTheSysopGroupSeeEveryDoor) {
  LocalGroup sysops;
  if (!sysops.made) GTEST_SKIP() << "needs root and groupadd for a sysop group";
  LocalAccount board, member(sysops.name), outsider;
  if (!board.made || !member.made || !outsider.made) GTEST_SKIP() << "needs useradd for three accounts";
  OpenFolder world;
  const std::string shared = folder_for_others("shared");
  ASSERT_EQ(chown(shared.c_str(), 0, sysops.gid), 0);
  ASSERT_EQ(chmod(shared.c_str(), 03773), 0);
  const Environment env{{"DOORKIT_SYSOP_FOLDER", shared}, {"DOORKIT_SYSOP_GROUP", sysops.name}, {"XDG_RUNTIME_DIR", ""}};
  Environment door_env = env;
  door_env.push_back({"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"});
  HeadlessDoor door(world.path + "/quellix", {world.path + "/door.cfg"}, door_env, world.path, &board);
  const int caller = door.connect_caller();
  ASSERT_GE(caller, 0) << door.said;
  ASSERT_FALSE(wait_for_socket(shared).empty()) << door.read_errors();
  const std::string pid = std::to_string(door.pid);

  const std::string by_root = listed(PtySession::run(SYSOP_TOOL, {"list"}, env, 25, 120));
  EXPECT_NE(by_root.find(pid), std::string::npos) << by_root;
  EXPECT_NE(by_root.find(board.name.substr(0, 10)), std::string::npos) << by_root;
  EXPECT_NE(by_root.find("Jane Caller"), std::string::npos) << by_root;
  const std::string by_member = listed(tool_as(member, world, {"list"}, env));
  EXPECT_NE(by_member.find(pid), std::string::npos) << by_member;
  const std::string by_outsider = listed(tool_as(outsider, world, {"list"}, env));
  EXPECT_EQ(by_outsider.find(pid), std::string::npos) << by_outsider;
  EXPECT_EQ(by_outsider.find("Jane Caller"), std::string::npos) << by_outsider;

  auto refused = tool_as(outsider, world, {"attach", pid}, env);
  const auto refusal = refused->wait_exit();
  ASSERT_TRUE(refusal && refusal->exited);
  EXPECT_EQ(refusal->code, 1) << refused->output();
  auto sysop = tool_as(member, world, {"attach", pid}, env);
  ASSERT_TRUE(sysop->wait_until([&] {
    receive_until(caller, [](const std::string&) { return false; }, 1ms);
    return shows_status_line(*sysop);
  })) << sysop->output();
  sysop->write("\x1d");
  const auto detached = sysop->wait_exit();
  ASSERT_TRUE(detached && detached->exited);
  EXPECT_EQ(detached->code, 0) << sysop->output();
  close(caller);
  std::filesystem::remove_all(shared);
}

// Killed doors leave their sockets behind: `list` shows only the live door
// of the node, `attach NODE` reaches it, and the dead sockets are gone.
TEST(SysopConsole, DeadDoorsSocketsAreNeverChosenAndAreRemoved) {
  const std::string runtime = private_folder("attach");
  const Environment env{{"XDG_RUNTIME_DIR", runtime}, {"DOORKIT_SYSOP_FOLDER", runtime + "/none"}};
  Environment door_env = env;
  door_env.push_back({"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"});
  std::vector<std::string> dead;
  for (int i = 0; i < 3; ++i) {
    HeadlessDoor killed(QUELLIX_BINARY_DIR "/quellix", {"examples/remote/remote.cfg"}, door_env, QUELLIX_SOURCE_DIR);
    const int caller = killed.connect_caller();
    ASSERT_GE(caller, 0);
    const std::string socket = runtime + "/quellix/node1-" + std::to_string(killed.pid) + ".sock";
    for (int tries = 0; tries < 250 && !std::filesystem::exists(socket); ++tries) usleep(20 * 1000);
    ASSERT_TRUE(std::filesystem::exists(socket));
    dead.push_back(socket);
    close(caller);
  }  // each killed, its socket left
  HeadlessDoor live(QUELLIX_BINARY_DIR "/quellix", {"examples/remote/remote.cfg"}, door_env, QUELLIX_SOURCE_DIR);
  const int caller = live.connect_caller();
  ASSERT_GE(caller, 0);
  const std::string socket = runtime + "/quellix/node1-" + std::to_string(live.pid) + ".sock";
  for (int tries = 0; tries < 500 && !std::filesystem::exists(socket); ++tries) usleep(20 * 1000);
  ASSERT_TRUE(std::filesystem::exists(socket)) << live.read_errors();

  // Root sees every door on the machine: those of the test are looked for.
  const std::string rows = listed(PtySession::run(SYSOP_TOOL, {"list"}, env, 25, 120));
  EXPECT_NE(rows.find(" " + std::to_string(live.pid) + " "), std::string::npos) << rows;
  for (const std::string& gone : dead) {
    const std::string pid = gone.substr(gone.rfind('-') + 1, gone.size() - gone.rfind('-') - 6);
    EXPECT_EQ(rows.find(" " + pid + " "), std::string::npos) << pid << " in: " << rows;
  }
  auto sysop = PtySession::run(SYSOP_TOOL, {"attach", "1"}, env);
  ASSERT_TRUE(sysop->wait_until([&] { return shows_status_line(*sysop); }, 10s)) << sysop->output();
  for (const std::string& gone : dead) EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
  EXPECT_TRUE(std::filesystem::exists(socket));
  sysop->write("\x1d");
  EXPECT_TRUE(sysop->wait_exit());
  close(caller);
  std::filesystem::remove_all(runtime);
}

// The chat's divider on an attached UTF-8 terminal is the double line, for
// a door whose locale says UTF-8 and for one with no locale at all.
TEST(SysopConsole, TheAttachedViewDrawsBoxDrawingWhateverTheDoorsLocale) {
  for (const char* lang : {"", "C.UTF-8"}) {
    SCOPED_TRACE(std::string("LANG=") + lang);
    const std::string runtime = private_folder("attach");
    const Environment env{{"XDG_RUNTIME_DIR", runtime}, {"DOORKIT_SYSOP_FOLDER", runtime + "/none"}};
    HeadlessDoor door(QUELLIX_BINARY_DIR "/quellix", {"examples/remote/remote.cfg"},
                      {env[0], env[1], {"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"}, {"LANG", lang},
                       {"LC_ALL", ""}, {"LC_CTYPE", ""}},
                      QUELLIX_SOURCE_DIR);
    const int caller = door.connect_caller();
    ASSERT_GE(caller, 0);
    ASSERT_FALSE(wait_for_socket(runtime).empty());
    auto sysop = PtySession::run(SYSOP_TOOL, {"attach", "1"}, env);
    ASSERT_TRUE(sysop->wait_until([&] { return shows_status_line(*sysop); })) << sysop->output();
    sysop->write("\x1b[21~");  // F10
    ASSERT_TRUE(sysop->wait_until([&] { return sysop->row_text(10).find("[ Chat Mode ]") != std::string::npos; }))
        << sysop->screen_text();
    std::string divider;
    for (int column = 0; column < 32; ++column) divider += "═";
    EXPECT_EQ(sysop->row_text(10).substr(0, divider.size()), divider) << sysop->row_text(10);
    sysop->write("\x1d");
    EXPECT_TRUE(sysop->wait_exit());
    close(caller);
    std::filesystem::remove_all(runtime);
  }
}

// A door whose caller is on standard input, output and error (as under
// SSH): Alt-D from the attached sysop shows the shell's banner on the
// sysop's terminal; the caller gets only the door's word that the sysop
// has gone to DOS.
TEST(SysopConsole, TheShellsBannerOnAStdioLineGoesToTheAttachedSysop) {
  const std::string runtime = private_folder("attach");
  const Environment env{{"XDG_RUNTIME_DIR", runtime}, {"DOORKIT_SYSOP_FOLDER", runtime + "/none"}};
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  HeadlessDoor door(QUELLIX_BINARY_DIR "/quellix", {"examples/remote/remote.cfg"},
                    {env[0], env[1], {"DOORKIT_COM1", "stdio"}, {"COMSPEC", "/bin/sh"}, {"PS1", "dos-shell$ "}},
                    QUELLIX_SOURCE_DIR, nullptr, DoorStreams{pair[0], true});
  close(pair[0]);
  const int caller = pair[1];
  std::string got = receive_until(caller, testing_support::ends_with(testing_support::QUELLIX_NOTICE_END));
  ASSERT_FALSE(wait_for_socket(runtime).empty());
  auto sysop = PtySession::run(SYSOP_TOOL, {"attach", "1"}, env);
  ASSERT_TRUE(sysop->wait_until([&] { return shows_status_line(*sysop); })) << sysop->output();
  sysop->write("\x1b" "d");  // Alt-D
  ASSERT_TRUE(sysop->wait_for_text("dos-shell$", 10s)) << sysop->output();
  EXPECT_NE(sysop->output().find("Type EXIT to return to the door....."), std::string::npos) << sysop->output();
  got += receive_until(caller, [](const std::string&) { return false; }, 300ms);
  EXPECT_NE(got.find("Your sysop has dropped to DOS....."), std::string::npos);
  EXPECT_EQ(got.find("Type EXIT"), std::string::npos) << "the banner went to the caller";
  sysop->write("exit\r");
  ASSERT_TRUE(sysop->wait_until([&] { return shows_status_line(*sysop); }));
  sysop->write("\x1d");
  EXPECT_TRUE(sysop->wait_exit());
  close(caller);
  std::filesystem::remove_all(runtime);
}

// A caller's name with code page 437 letters, an escape sequence and a
// byte that would be a C1 control: `list` shows their glyphs and sends no
// control of them to the sysop's terminal.
TEST(SysopConsole, ListShowsNamesAsGlyphs) {
  OpenFolder world("J\x81rgen \x1b[31m\x9b!");
  const std::string runtime = private_folder("attach");
  const Environment env{{"XDG_RUNTIME_DIR", runtime}, {"DOORKIT_SYSOP_FOLDER", runtime + "/none"}};
  HeadlessDoor door(world.path + "/quellix", {world.path + "/door.cfg"},
                    {env[0], env[1], {"DOORKIT_COM1", "tcp-listen:127.0.0.1:0,raw"}}, world.path);
  const int caller = door.connect_caller();
  ASSERT_GE(caller, 0) << door.said;
  ASSERT_FALSE(wait_for_socket(runtime).empty());
  auto list = PtySession::run(SYSOP_TOOL, {"list"}, env, 25, 120);
  ASSERT_TRUE(list);
  const auto status = list->wait_exit();
  ASSERT_TRUE(status && status->exited);
  EXPECT_NE(list->row_text(1).find("Jürgen ←[31m¢!"), std::string::npos) << list->screen_text();
  EXPECT_EQ(list->output().find('\x1b'), std::string::npos) << "no control reached the terminal";
  EXPECT_EQ(list->output().find('\x9b'), std::string::npos);
  auto ascii = PtySession::run(SYSOP_TOOL, {"list"}, {env[0], env[1], {"LC_ALL", "C"}}, 25, 120);
  ASSERT_TRUE(ascii);
  ascii->wait_exit();
  EXPECT_NE(ascii->row_text(1).find("Jurgen <[31mc!"), std::string::npos) << ascii->screen_text();
  close(caller);
  std::filesystem::remove_all(runtime);
}

}  // namespace
