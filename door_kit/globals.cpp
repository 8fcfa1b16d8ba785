// The session globals: who the caller is, how they are connected, and the
// state of the local display.
#include <cstring>

#include "door_kit/doorkit.h"

char KZUSERNAME[81];
char KZUSERFIRSTNAME[81];
char KZDOORNAME[81];
char KZCITYSTATE[81];
char KZPHONENUMBER[81];
char KZBBSNAME[81];
char KZSYSOPNAME[81];
char KZALIAS[81];
std::int16_t KZANSICOLOR = 1;
std::int16_t KZSECURITYLEVEL = 0;
std::int16_t KZMINUTESLEFT = 60;
std::int16_t KZNODE = 1;
std::int16_t KZERRORCORRECTING = 0;
std::int32_t KZBAUDRATE = 0;
std::int32_t KZLOCKEDBAUDRATE = 0;
void (*KZDROPTODOS)() = nullptr;
std::int16_t KZNONSTANDARDIRQ = 0;
std::int16_t KZFOSSIL = 0;
std::uint16_t KZEMULATORTYPE = 0;
std::int16_t KZRIPSCRIP = 0;
char DOORFILEPATH[81];
std::int16_t PORT_OPEN = 0;
std::int16_t STATUSLINE = 1;
std::int16_t HELP = 0;
std::int16_t CHAT = 0;
EMULATORCLASS* TERMINAL = nullptr;
std::int16_t KZSERIALPORT = 0;
std::uint16_t IRQ = 0;
std::uint16_t PIC_MASK = 0;
std::uint16_t PIC_ADDRESS = 0;
far_address OLDVECT;
std::uint16_t TIMEONH = 0;
std::uint16_t TIMEONM = 0;
std::uint16_t TIMEONS = 0;
std::uint8_t VIDEOBUFFER[4000];
std::uint8_t CHATBUFFER[4000];
std::uint8_t SCROLLBUFFER[640];
char GFILENAME[256];
char GLINE[256];
DOSFILE* GFILE = nullptr;
std::int16_t KZDOOR32COMMTYPE = 0;
std::int32_t KZDOOR32HANDLE = -1;
char KZUSERKEY[81];
std::int64_t KZLOGOFFTIME = 0;

int KZ_ARGC = 0;
char** KZ_ARGV = nullptr;

void COPY_STRING_GLOBAL(char* destination, const char* value) {
  std::size_t n = strnlen(value, 80);
  std::memmove(destination, value, n);
  destination[n] = '\0';
}

void RESET_SESSION_GLOBALS() {
  for (char* s : {KZUSERNAME, KZUSERFIRSTNAME, KZDOORNAME, KZCITYSTATE, KZPHONENUMBER, KZBBSNAME,
                  KZSYSOPNAME, KZALIAS, DOORFILEPATH, KZUSERKEY}) {
    std::memset(s, 0, 81);
  }
  KZANSICOLOR = 1;
  KZSECURITYLEVEL = 0;
  KZMINUTESLEFT = 60;
  KZNODE = 1;
  KZERRORCORRECTING = 0;
  KZBAUDRATE = 0;
  KZLOCKEDBAUDRATE = 0;
  KZDROPTODOS = nullptr;
  KZNONSTANDARDIRQ = 0;
  KZFOSSIL = 0;
  KZEMULATORTYPE = 0;
  KZRIPSCRIP = 0;
  PORT_OPEN = 0;
  STATUSLINE = 1;
  HELP = 0;
  CHAT = 0;
  TERMINAL = nullptr;
  KZSERIALPORT = 0;
  IRQ = PIC_MASK = PIC_ADDRESS = 0;
  OLDVECT = far_address{};
  TIMEONH = TIMEONM = TIMEONS = 0;
  std::memset(VIDEOBUFFER, 0, sizeof VIDEOBUFFER);
  std::memset(CHATBUFFER, 0, sizeof CHATBUFFER);
  std::memset(SCROLLBUFFER, 0, sizeof SCROLLBUFFER);
  std::memset(GFILENAME, 0, sizeof GFILENAME);
  std::memset(GLINE, 0, sizeof GLINE);
  GFILE = nullptr;
  KZDOOR32COMMTYPE = 0;
  KZDOOR32HANDLE = -1;
  KZLOGOFFTIME = 0;
  KZ_ARGC = 0;
  KZ_ARGV = nullptr;
  RESET_CALLER_KEYS();
  RESET_CALLER_SIZE();
}
