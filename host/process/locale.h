// The character set the process's locale names, as the C library picks the
// locale's variable: LC_ALL, else LC_CTYPE, else LANG, the first one set.
#pragma once

namespace host {

// True when that variable names UTF-8 ("C.UTF-8", "en_GB.utf8").
bool locale_is_utf8();

}  // namespace host
