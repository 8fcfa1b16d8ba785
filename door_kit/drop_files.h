// What the drop-file readers share: finding and opening the board's file in
// DOORFILEPATH with the messages a sysop sees when it is not there.
#pragma once

#include "door_kit/doorkit.h"

// Sets GFILENAME to DOORFILEPATH followed by `file_name` and opens it into
// GFILE with `mode` ("rt" or "rb"), the folder looked up as it was typed. Ends the program with status 1 when the
// file does not exist or cannot be opened.
void open_drop_file(const char* file_name, const char* mode);

// DOORFILEPATH in the case the configuration gave it, for looking files up;
// DOORFILEPATH itself when the door has set it since.
const char* drop_folder_for_lookup();

// Closes GFILE.
void close_drop_file();

// Trims the spaces around a string in place; the board pads its fixed-width
// record fields with them.
void UNPAD_FIELD(char* s);
