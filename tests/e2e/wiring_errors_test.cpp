// A wiring value the door cannot use ends it at start-up, before anything
// is opened: one line on standard error naming the variable and its value,
// and status 1. Numbers are checked against their range, never wrapped
// (a port 70000 is not port 4464, a descriptor 2^32 not standard input).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/door_process.h"

namespace {

TEST(WiringErrors, NumbersOutOfRangeAndUnknownNamesEndTheDoorWithOneLine) {
  const struct {
    const char* variable;
    const char* value;
    const char* message;
  } cases[] = {
      {"DOORKIT_COM1", "tcp-listen:127.0.0.1:70000",
       "DOORKIT_COM1=tcp-listen:127.0.0.1:70000: the port must be 0-65535, not '70000'"},
      {"DOORKIT_COM1", "tcp-listen:65536", "DOORKIT_COM1=tcp-listen:65536: the port must be 0-65535, not '65536'"},
      {"DOORKIT_COM2", "tcp:127.0.0.1:0", "DOORKIT_COM2=tcp:127.0.0.1:0: the port must be 1-65535, not '0'"},
      {"DOORKIT_COM1", "tcp:127.0.0.1:99999999999999999999",
       "DOORKIT_COM1=tcp:127.0.0.1:99999999999999999999: the port must be 1-65535, not '99999999999999999999'"},
      {"DOORKIT_COM1", "fd:4294967296",
       "DOORKIT_COM1=fd:4294967296: the descriptor must be 0-2147483647, not '4294967296'"},
      {"DOORKIT_COM4", "fd:-1", "DOORKIT_COM4=fd:-1: the descriptor must be 0-2147483647, not '-1'"},
      {"DOORKIT_COM1", "stdio,irq=16", "DOORKIT_COM1=stdio,irq=16: irq= takes a line number 0-15, not '16'"},
      {"DOORKIT_CHARSET", "ebcdic", "DOORKIT_CHARSET must be cp437, utf8 or auto, not 'ebcdic'"},
      {"DOORKIT_COM1", "ws-listen:127.0.0.1:70000",
       "DOORKIT_COM1=ws-listen:127.0.0.1:70000: the port must be 0-65535, not '70000'"},
      {"DOORKIT_COM1", "ws-listen:0,telnet",
       "DOORKIT_COM1=ws-listen:0,telnet: ws-listen takes no telnet or raw: the client's subprotocol decides"},
      {"DOORKIT_COM1", "ws-listen:0,web=/nonexistent",
       "DOORKIT_COM1=ws-listen:0,web=/nonexistent: no web page in /nonexistent (index.html); web=DIR names its folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    testing_support::Door door("examples/remote/remote.cfg", {{c.variable, c.value}});
    EXPECT_EQ(door.wait_exit(std::chrono::seconds(5)), 1);
    EXPECT_EQ(testing_support::receive_all(door.error_fd, std::chrono::seconds(1)),
              std::string("quellix: ") + c.message + "\n");
  }
}

}  // namespace
