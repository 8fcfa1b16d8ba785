// Arbitrary bytes from a caller's telnet client, decoded in arbitrary
// chunks the way a listening TCP line receives them. What reaches the door
// must be exactly the data bytes of the stream: no command, negotiation or
// subnegotiation byte, IAC IAC as one 0xFF, and of the client's end of line
// (CR NUL, CR LF) only the CR, unless binary mode keeps the LF. Every reply
// must be a three-byte negotiation answering, in order, one the client sent,
// and offering only what the door supports.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/filters/telnet.h"

namespace {

using fuzz_support::check;
using host::Telnet;

struct Negotiation {
  std::uint8_t verb, option;
};

// The stream split by the protocol's grammar alone, with what the door must
// receive: the data bytes less the second byte of each client line end (CR
// NUL always; CR LF while the client has not declared binary mode).
struct Expected {
  std::string data;
  std::vector<Negotiation> negotiations;
};

class Grammar {
 public:
  void feed(std::uint8_t b, Expected& out) {
    switch (state_) {
      case State::Data:
        if (b == Telnet::IAC) {
          state_ = State::Command;
        } else {
          data(b, out);
        }
        return;
      case State::Command:
        state_ = State::Data;
        if (b == Telnet::IAC) {
          data(b, out);
          return;
        }
        previous_cr_ = false;
        if (b >= Telnet::WILL) {
          verb_ = b;
          state_ = State::Option;
        } else if (b == Telnet::SB) {
          state_ = State::Sub;
        }
        return;
      case State::Option:
        out.negotiations.push_back({verb_, b});
        if (b == Telnet::OPT_BINARY && (verb_ == Telnet::WILL || verb_ == Telnet::WONT)) {
          client_binary_ = verb_ == Telnet::WILL;
        }
        state_ = State::Data;
        return;
      case State::Sub:
        if (b == Telnet::IAC) state_ = State::SubIac;
        return;
      case State::SubIac:
        state_ = b == Telnet::SE ? State::Data : State::Sub;
        return;
    }
  }

 private:
  enum class State { Data, Command, Option, Sub, SubIac };
  void data(std::uint8_t b, Expected& out) {
    const bool line_end = previous_cr_ && (b == 0 || (b == '\n' && !client_binary_));
    if (!line_end) out.data.push_back(static_cast<char>(b));
    previous_cr_ = b == '\r';
  }
  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  bool previous_cr_ = false;
  bool client_binary_ = false;
};

bool answers(std::uint8_t reply, std::uint8_t request) {
  switch (request) {
    case Telnet::DO: return reply == Telnet::WILL || reply == Telnet::WONT;
    case Telnet::DONT: return reply == Telnet::WONT;
    case Telnet::WILL: return reply == Telnet::DO || reply == Telnet::DONT;
    default: return reply == Telnet::DONT;
  }
}

void check_replies(const std::vector<Negotiation>& requests, const std::string& replies) {
  check(replies.size() % 3 == 0);
  std::size_t next = 0;
  for (std::size_t i = 0; i < replies.size(); i += 3) {
    const auto iac = static_cast<std::uint8_t>(replies[i]);
    const auto verb = static_cast<std::uint8_t>(replies[i + 1]);
    const auto option = static_cast<std::uint8_t>(replies[i + 2]);
    check(iac == Telnet::IAC && verb >= Telnet::WILL);
    if (verb == Telnet::WILL) {
      check(option == Telnet::OPT_BINARY || option == Telnet::OPT_ECHO || option == Telnet::OPT_SGA);
    }
    if (verb == Telnet::DO) {
      check(option == Telnet::OPT_BINARY || option == Telnet::OPT_SGA || option == Telnet::OPT_NAWS);
    }
    while (next < requests.size() && !(requests[next].option == option && answers(verb, requests[next].verb))) ++next;
    check(next < requests.size());
    ++next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::Input in{data, size};
  const std::uint8_t chunking = in.byte();
  const std::string stream = in.rest();

  Telnet telnet;
  const std::string opening = telnet.opening();
  check(opening.size() % 3 == 0);

  Grammar grammar;
  Expected expected;
  std::string delivered, replies;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  // Chunks of 1 to 16 bytes, their lengths cycling through the first byte's bits.
  std::size_t at = 0;
  for (unsigned turn = 0; at < stream.size(); ++turn) {
    const std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + ((chunking >> (turn % 5)) & 15));
    telnet.decode(bytes + at, n, delivered, replies);
    at += n;
  }
  for (std::uint8_t b : stream) grammar.feed(b, expected);

  check(delivered == expected.data);
  check_replies(expected.negotiations, replies);

  // The door's own bytes survive encoding and decoding, CRs apart (their
  // pairs with NUL and LF are the client's line ends).
  std::string plain;
  for (char c : stream) {
    if (c != '\r') plain.push_back(c);
  }
  std::string encoded, decoded, unused;
  Telnet::encode(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(), encoded);
  Telnet fresh;
  fresh.decode(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size(), decoded, unused);
  check(decoded == plain && unused.empty());
  return 0;
}
