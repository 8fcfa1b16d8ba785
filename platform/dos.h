// DOS run-time services of the PC model: files with DOS names, the program's
// standard streams, current drive and directory, the command interpreter.
//
// DOS names: backslashes or slashes, an optional drive letter, any case.
// Every component is looked up case-insensitively on Linux, so
// "C:\BBS\NODE1\DOOR.SYS" finds /bbs/node1/door.sys. Drive letters map to the
// host's root unless the machine's wiring names another folder. A name
// without a leading separator is relative to the current directory.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

struct DOSFILE;

constexpr int DOS_EOF = -1;

// Modes as the C run-time takes them: "r", "w", "a", optional "+", and "t"
// (text, the default) or "b" (binary). Text mode reads CR LF as LF and stops
// at the first Ctrl-Z; it writes LF as CR LF. Only regular files open: a
// directory, device or FIFO fails at once, as a missing file does.
DOSFILE* dos_fopen(const char* name, const char* mode);
int dos_fclose(DOSFILE* f);
int dos_fgetc(DOSFILE* f);
char* dos_fgets(char* buffer, int size, DOSFILE* f);
std::size_t dos_fread(void* data, std::size_t size, std::size_t count, DOSFILE* f);
std::size_t dos_fwrite(const void* data, std::size_t size, std::size_t count, DOSFILE* f);
int dos_fputc(int c, DOSFILE* f);
int dos_feof(DOSFILE* f);
int dos_ferror(DOSFILE* f);
long dos_ftell(DOSFILE* f);
int dos_fseek(DOSFILE* f, long offset, int whence);  // whence 0, 1, 2

// Whether a DOS name is an existing file inside the current directory's
// tree once every symbolic link on its way is followed.
bool dos_inside_current_directory(const char* name);

// access(): mode 0 existence. Returns 0 when the test passes, -1 otherwise.
int dos_access(const char* name, int mode);
int dos_remove(const char* name);
int dos_rename(const char* from, const char* to);

// The host path a DOS name resolves to (existing components matched without
// regard to case; components that do not exist are kept as written).
std::string dos_host_path(const char* name);

// A data file the program ships (a font) by its name: in the current
// folder, else in a folder dos_add_data_folder() named (the configuration's),
// else in the installed data folder (share/quellix beside the executable's
// bin/), else beside the executable. The name to open; `name` itself when
// none has it.
std::string dos_find_data_file(const char* name);
void dos_add_data_folder(const char* folder);

// The folder of the node's drop file where the board named it when it
// started the door (the machine's wiring holds it); "" where it did not.
const char* dos_drop_folder();

// Current drive (0 = A:) and directory ("\" + path, without drive).
int dos_getdisk();
void dos_setdisk(int drive);
// Writes the current directory without drive and leading backslash, like
// getcurdir(). Returns 0, or -1 when it does not fit.
int dos_getcurdir(char* buffer, int size);
int dos_chdir(const char* name);

// The program's standard output and input. On a terminal, output goes to the
// local screen through the BIOS teletype and input comes from the keyboard
// with echo; headless they are the host's streams.
int dos_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int dos_vprintf(const char* format, std::va_list args);
int dos_puts_raw(const char* text);  // no line end added
int dos_putchar(int c);
// One line from standard input without its line end, at most size - 1
// characters (the rest of a longer line is dropped). Returns nullptr at end
// of input.
char* dos_getline(char* buffer, int size);

// The program's heap. Allocation fails (nullptr) once the machine's heap
// budget is spent; tests set the budget to reach out-of-memory paths.
void* dos_malloc(std::size_t size);
void dos_free(void* block);

// Runs the command interpreter (COMSPEC, else SHELL, else /bin/sh) on the
// sysop's console and waits for it. Returns its exit status, or -1 when it
// could not be started.
int dos_run_shell();
