// The file names RIPscrip commands may use on the sysop's machine. They come
// from the caller-bound stream, which a door's art, a scene file or anything
// echoed to the caller can fill, so they are held to the door's own folders.
#pragma once

#include <cstddef>

// Longer names are refused: DOS paths hold at most 79 characters.
constexpr std::size_t LONGEST_RIP_FILE_NAME = 79;

// A scene for "1R": a relative DOS path inside the current directory's tree
// (backslashes or slashes between folders), with no drive, no leading
// separator, no "..", no DOS device name and no control character.
bool rip_scene_name_allowed(const char* name);

// An icon name: one plain file name, directly inside the icon directory.
bool rip_icon_name_allowed(const char* name);
