// Arbitrary bytes as one board's drop file (or as the door's configuration
// file), read the way the door reads them at start-up. Whatever the bytes,
// the reader must either fill the caller globals or end the program with
// status 1 and one of its messages, and never write past a string global.
//
// Built once per file: FUZZ_READER and FUZZ_FILE_NAME name the reader and its
// file, or FUZZ_CONFIG_FILE selects the configuration reader.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"

namespace {

using fuzz_support::check;

struct Harness {
  testing_support::FakeMachine machine;
  fuzz_support::DriveF drive{machine};
};

void check_string_globals() {
  for (const char* s : {KZUSERNAME, KZCITYSTATE, KZPHONENUMBER, KZBBSNAME, KZSYSOPNAME, KZALIAS, DOORFILEPATH, KZUSERKEY}) {
    check(std::memchr(s, '\0', 81) != nullptr);
  }
  check(std::memchr(GLINE, '\0', sizeof GLINE) != nullptr);
  check(std::memchr(GFILENAME, '\0', sizeof GFILENAME) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness harness;
  harness.machine.streams.output.clear();
  RESET_SESSION_GLOBALS();

#ifdef FUZZ_CONFIG_FILE
  harness.drive.write("door.cfg", data, size);
  std::string program = "quellix";
  std::string config = harness.drive.dos_folder + "DOOR.CFG";
  char* argv[] = {program.data(), config.data(), nullptr};
  KZ_ARGC = 2;
  KZ_ARGV = argv;
  const int status = testing_support::exit_status_of(READ_CONFIG_FILE);
#else
  void (*const reader)() = FUZZ_READER;
  if (reader == READ_PCBOARD_SYS) {
    // The first 128 bytes are PCBOARD.SYS, the rest is USERS.
    const std::size_t split = size < 128 ? size : 128;
    harness.drive.write("pcboard.sys", data, split);
    harness.drive.write("users", data + split, size - split);
  } else {
    harness.drive.write(FUZZ_FILE_NAME, data, size);
  }
  COPY_STRING_GLOBAL(DOORFILEPATH, harness.drive.dos_folder.c_str());
  const int status = testing_support::exit_status_of(reader);
#endif

  // DOS closes what a failing reader left open; here the next run would leak.
  if (GFILE) {
    dos_fclose(GFILE);
    GFILE = nullptr;
  }
  check(status == -1 || status == 1);
  const std::string& output = harness.machine.streams.output;
  if (status == 1) {
    check(!output.empty() && static_cast<unsigned char>(output[0]) == 0xFE);
  }
  check_string_globals();
  return 0;
}
