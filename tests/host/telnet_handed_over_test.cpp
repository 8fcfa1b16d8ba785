// The telnet codec on a line a board hands over after negotiating it: the
// options of the opening count as agreed, so a client restating them gets
// no answer and a client turning one off gets the refusal it asks for.
#include <gtest/gtest.h>

#include <string>

#include "host/filters/telnet.h"

namespace {

using host::Telnet;

std::string command(std::uint8_t verb, std::uint8_t option) {
  return {static_cast<char>(Telnet::IAC), static_cast<char>(verb), static_cast<char>(option)};
}

TEST(TelnetHandedOver, OpeningCountsAsAgreed) {
  const struct {
    std::string from_client;
    std::string reply;
  } cases[] = {
      {command(Telnet::DO, Telnet::OPT_ECHO), ""},
      {command(Telnet::WILL, Telnet::OPT_SGA), ""},
      {command(Telnet::DO, Telnet::OPT_BINARY) + command(Telnet::WILL, Telnet::OPT_BINARY), ""},
      {command(Telnet::DONT, Telnet::OPT_ECHO), command(Telnet::WONT, Telnet::OPT_ECHO)},
      {command(Telnet::WONT, Telnet::OPT_BINARY), command(Telnet::DONT, Telnet::OPT_BINARY)},
  };
  for (const auto& [from_client, reply] : cases) {
    Telnet telnet;
    telnet.opening_agreed();
    std::string data, answer;
    telnet.decode(reinterpret_cast<const std::uint8_t*>(from_client.data()), from_client.size(), data, answer);
    EXPECT_EQ(answer, reply) << testing::PrintToString(from_client);
    EXPECT_EQ(data, "");
  }
}

}  // namespace
