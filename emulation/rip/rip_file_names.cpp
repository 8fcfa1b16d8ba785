#include "emulation/rip/rip_file_names.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// What DOS opens as a device whatever the folder or extension.
bool is_device_name(const std::string& component) {
  std::string base = component.substr(0, component.find('.'));
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CLOCK$"}) {
    if (base == device) return true;
  }
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '1' &&
         base[3] <= '9';
}

// Every component non-empty and none a device; no drive, no "..", no
// control character, within the length DOS allows.
bool plain_relative_path(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length == 0 || length > LONGEST_RIP_FILE_NAME) return false;
  if (std::strchr(name, ':') || std::strstr(name, "..")) return false;
  std::string component;
  for (std::size_t i = 0; i <= length; ++i) {
    const char c = name[i];
    if (c == '\\' || c == '/' || c == '\0') {
      if (component.empty() || is_device_name(component)) return false;
      component.clear();
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return false;
    } else {
      component += c;
    }
  }
  return true;
}

}  // namespace

bool rip_scene_name_allowed(const char* name) { return plain_relative_path(name); }

bool rip_icon_name_allowed(const char* name) { return plain_relative_path(name) && !std::strpbrk(name, "\\/"); }
