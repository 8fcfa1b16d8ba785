// The door kit: session globals and the interface for door programs.
//
// A door program calls KZINITIALIZE(argc, argv) first, then talks to the
// caller with the output and input functions below; when it returns from its
// entry (or anything in the kit ends the program) DOOR_EXIT_HANDLER restores
// the caller's screen and closes the serial port.
#pragma once

#include <cstdint>

#include "platform/dos.h"
#include "platform/pc.h"

class EMULATORCLASS;

// ---- session globals -----------------------------------------------------
extern char KZUSERNAME[81];
extern char KZUSERFIRSTNAME[81];
extern char KZDOORNAME[81];
extern char KZCITYSTATE[81];
extern char KZPHONENUMBER[81];
extern char KZBBSNAME[81];
extern char KZSYSOPNAME[81];
extern char KZALIAS[81];
extern std::int16_t KZANSICOLOR;
extern std::int16_t KZSECURITYLEVEL;
extern std::int16_t KZMINUTESLEFT;
extern std::int16_t KZNODE;
extern std::int16_t KZERRORCORRECTING;
extern std::int32_t KZBAUDRATE;
extern std::int32_t KZLOCKEDBAUDRATE;
extern void (*KZDROPTODOS)();
extern std::int16_t KZNONSTANDARDIRQ;
extern std::int16_t KZFOSSIL;
extern std::uint16_t KZEMULATORTYPE;
extern std::int16_t KZRIPSCRIP;
extern char DOORFILEPATH[81];
extern std::int16_t PORT_OPEN;
extern std::int16_t STATUSLINE;
extern std::int16_t HELP;
extern std::int16_t CHAT;
extern EMULATORCLASS* TERMINAL;
extern std::int16_t KZSERIALPORT;
extern std::uint16_t IRQ;
extern std::uint16_t PIC_MASK;
extern std::uint16_t PIC_ADDRESS;
extern far_address OLDVECT;
extern std::uint16_t TIMEONH;
extern std::uint16_t TIMEONM;
extern std::uint16_t TIMEONS;
extern std::uint8_t VIDEOBUFFER[4000];
extern std::uint8_t CHATBUFFER[4000];
extern std::uint8_t SCROLLBUFFER[640];
extern char GFILENAME[256];
extern char GLINE[256];
extern DOSFILE* GFILE;

// The caller's stable key from BBSDEV.DRP, as the board wrote it (UTF-8,
// opaque): the same caller has the same key on every call, whatever their
// alias. Empty for every other drop file and a local logon.
extern char KZUSERKEY[81];
// The moment the board forces the caller off, in seconds since 1970 UTC
// (BBSDEV.DRP): the time left counts down to it by the machine's clock, so
// a change of the local time or a session past midnight moves nothing.
// 0: the drop file gave minutes (KZMINUTESLEFT less the minutes on);
// KZNOLOGOFFTIME: the board set no limit.
extern std::int64_t KZLOGOFFTIME;
constexpr std::int64_t KZNOLOGOFFTIME = INT64_MAX;

// DOOR32.SYS hands the door a line the board has already opened: its type
// (0 local, 1 serial, 2 telnet) and the inherited handle. The platform
// plugs that handle into COM1 when the port is opened.
extern std::int16_t KZDOOR32COMMTYPE;
extern std::int32_t KZDOOR32HANDLE;

// The run-time library's argument count and vector, as KZINITIALIZE stored
// them for the configuration reader.
extern int KZ_ARGC;
extern char** KZ_ARGV;

// Puts every global above back to its initial value (program start).
void RESET_SESSION_GLOBALS();

// ---- start-up and shutdown ------------------------------------------------
void KZINITIALIZE(int argc, char** argv);
// Stores the time of day in TIMEONH, TIMEONM and TIMEONS (hundredths dropped).
void RECORD_LOGON_TIME();
void DOOR_EXIT_HANDLER();

// ---- configuration file and drop files -----------------------------------
char* GET_LINE(DOSFILE* stream, char* buffer, int size);
char* READ_NEXT_LINE();
int FILE_EXISTS(const char* path);
void READ_CONFIG_FILE();
void READ_DOOR_SYS();
void READ_DORINFO1_DEF();
void READ_CALLINFO_BBS();
void READ_SFDOORS_DAT();
void READ_CHAIN_TXT();
void READ_ZYNBBS_SYS();
void READ_PCBOARD_SYS();
void READ_DOOR32_SYS();
void READ_BBSDEV_DRP();

// Decimal conversions as the DOS run-time's atol (32-bit) and atoi (16-bit)
// make them: leading blanks and a sign, then digits; 0 when there are none;
// values wrap in their width.
std::int32_t DOS_ATOL(const char* s);
std::int16_t DOS_ATOI(const char* s);
// Upper-cases the letters a-z in place, as the DOS run-time's strupr.
char* DOS_STRUPR(char* s);

// Copies at most 80 characters of `value` into an 81-byte string global.
void COPY_STRING_GLOBAL(char* destination, const char* value);

// ---- output ----------------------------------------------------------------
void KZPUTCH(int c);
int KZPRINTF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KZPUTS(const char* s);
void KZSETCOLOR(int fore, int back);
int KZGETFOREGROUND();
int KZGETBACKGROUND();
void KZCLRSCR();
// Clears both screens and homes both cursors with ANSI sequences, whatever
// the caller's terminal does on a clear.
void CLEAR_BOTH_SCREENS();
void KZGOTOXY(int x, int y);
void KZBEEPREMOTE();
void SET_LOCAL_COLOR(int fore, int back);
char* IBMTOANSI(int attr, char* buffer);
char* STRCHAR(char* s, int c);
int SETTEXTATTRIBUTE(int attr, int p);

// ---- input and time --------------------------------------------------------
int KZGETCH();
int HANDLE_SYSOP_KEY();
// Ends the program (status 0) when a remote caller's carrier is gone.
void END_IF_CARRIER_LOST();
char* KZGETS(char* buffer, int size);
int KZKEYPRESSED();
// KZKEYPRESSED without running the watched handles' routines: for the kit's
// own output loops, where a shown line would land inside the output.
int INPUT_WAITING();
int KZTIMEON();
int KZTIMELEFT();

// A door's own descriptor (a socket, a pipe) in KZGETCH's wait: the wait
// ends as soon as `handle` has something to read, and `on_news(context)`
// runs then; it also runs in every KZKEYPRESSED, so that a door's own loop
// is served. Never inside output or during the sysop's chat, and never
// inside itself. It runs whenever the wait wakes, so it reads without
// waiting and may find nothing. 1 when watched; 0 when 8 handles are.
int KZWATCHHANDLE(int handle, void (*on_news)(void* context), void* context);
void KZUNWATCHHANDLE(int handle);
// What KZGETCH does around its idle wait: the handles into the next wait,
// and the routines run once the wait woke.
void WATCH_HANDLES_IN_NEXT_WAIT();
void SERVE_WATCHED_HANDLES();
// Shows `text` in colours `fore`, `back` on a row of its own where the
// cursor's row was, then draws that row again (what the caller had typed,
// and its prompt) below it, the cursor at its end. Control bytes show as
// ^X; the text is cut to 79 columns.
void KZSHOWLINE(const char* text, int fore, int back);

// The caller's keys as the local keyboard's codes: with KZCALLERKEYS 1 (it
// starts at 0), KZGETCH turns a caller's cursor, Home/End, Insert/Delete,
// Page and F1-F12 escape sequences into 256 + scan code (Up 328, F1 315),
// outside chat. An Escape with nothing after it within a quarter second
// still arrives as 27.
extern std::int16_t KZCALLERKEYS;
// The next key from the caller's line, decoded as KZCALLERKEYS says, and
// whether bytes of a sequence that did not finish as one are still to come.
int READ_CALLER_KEY();
int CALLER_KEY_PENDING();
void RESET_CALLER_KEYS();

// The caller's window: 24 rows of 80 columns until the caller's terminal
// tells otherwise. KZCALLERSIZE() takes the size a telnet client reports
// (at connect and whenever its window changes) into the two globals;
// KZASKCALLERSIZE() asks an ANSI terminal on any line (cursor to 999;999,
// then a cursor report, waiting up to a second). Both return 1 when the
// globals hold a size the caller's side gave, 0 for the default.
extern std::int16_t KZCALLERROWS;
extern std::int16_t KZCALLERCOLUMNS;
int KZCALLERSIZE();
int KZASKCALLERSIZE();
void RESET_CALLER_SIZE();
// A size the board gave (a drop file's), taken as the caller's side's.
void SET_CALLER_SIZE(int rows, int columns);

// ---- status line, chat, shell, file display --------------------------------
void DISPLAY_STATUS_LINE();
void CHAT_MODE();
// Chat's own output steps: line-mode word wrap, scrolling a split-screen
// window (15: the sysop's, else the caller's), and moving the unfinished word
// of a full window row (79 characters) into `word` together with key `c`.
void CHAT_WRAP_PUTCH(int c);
void SCROLL_CHAT_WINDOW(int colour);
void SPLIT_LAST_WORD(const char* line, char* word, int c);
int DROP_TO_DOS();
void KZDISPLAYFILE(const char* path);
void KZDISPLAYBREAKABLEFILE(const char* path);
void KZDISPLAYRIPFILE(const char* path);
void KZDISPLAYRIPSTRING(const char* s);
