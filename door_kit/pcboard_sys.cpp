// PCBoard's binary drop file PCBOARD.SYS and the first record of its USERS
// file. Both are read whole before any global changes, so a short file
// leaves the session as it was.
#include <cstdint>
#include <cstring>

#include "door_kit/doorkit.h"
#include "door_kit/drop_files.h"

namespace {

constexpr std::size_t PCBOARD_RECORD = 128;
constexpr std::size_t USERS_RECORD = 400;

void read_record(const char* file_name, unsigned char* record, std::size_t size) {
  open_drop_file(file_name, "rb");
  if (dos_fread(record, size, 1, GFILE) != 1) {
    close_drop_file();
    dos_printf("\xfe Error reading file: %s!\n\a\a", GFILENAME);
    dos_exit(1);
  }
  close_drop_file();
}

// A space-padded field as a trimmed string. NUL bytes in the field are
// skipped rather than ending it, since some boards pad with them.
void field_as_string(char* destination, const unsigned char* field, std::size_t size) {
  destination[0] = '\0';
  for (std::size_t i = 0; i < size; ++i) STRCHAR(destination, static_cast<char>(field[i]));
  UNPAD_FIELD(destination);
}

}  // namespace

void UNPAD_FIELD(char* s) {
  std::size_t length = std::strlen(s);
  std::size_t lead = 0;
  while (s[lead] == ' ') ++lead;
  if (lead) {
    std::memmove(s, s + lead, length - lead + 1);
    length -= lead;
  }
  while (length > 1 && s[length - 1] == ' ') s[--length] = '\0';
}

void READ_PCBOARD_SYS() {
  unsigned char pcboard[PCBOARD_RECORD];
  unsigned char users[USERS_RECORD];
  read_record("PCBOARD.SYS", pcboard, sizeof pcboard);
  read_record("USERS", users, sizeof users);

  KZSERIALPORT = static_cast<std::int16_t>(static_cast<signed char>(pcboard[125]) - '0');
  field_as_string(GLINE, pcboard + 18, 5);
  KZBAUDRATE = DOS_ATOL(GLINE);
  field_as_string(KZUSERNAME, pcboard + 84, 25);
  field_as_string(KZCITYSTATE, users + 25, 24);
  KZANSICOLOR = pcboard[11] == 'Y' ? 1 : 0;
  KZSECURITYLEVEL = users[107];
  KZMINUTESLEFT = static_cast<std::int16_t>(pcboard[109] | pcboard[110] << 8);
  field_as_string(KZPHONENUMBER, users + 61, 13);
  KZNODE = static_cast<signed char>(pcboard[111]);
  COPY_STRING_GLOBAL(KZALIAS, KZUSERNAME);
}
