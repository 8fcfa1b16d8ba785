#include "host/process/locale.h"

#include <cstdlib>
#include <string>

namespace host {

bool locale_is_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string codeset = value;
    const std::size_t dot = codeset.find('.');
    if (dot == std::string::npos) return false;
    codeset = codeset.substr(dot + 1, codeset.find('@', dot) - dot - 1);
    std::string plain;
    for (char c : codeset)
      if (c != '-') plain += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return plain == "utf8";
  }
  return false;
}

}  // namespace host
