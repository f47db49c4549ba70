#pragma once
// The one rule for names that must mean a file of a given folder and nothing else: update-list entries,
// cabinet members, the program names and needed files of the shipped settings.

#include <string_view>

namespace platform {

// True when name is one file of a folder: not empty, not made of dots only ("." and ".."), no "/" or "\",
// no ":" (a drive or a stream), no ";" (the separator of the name lists in the settings files, which would
// make one name two), no control character, and no "-" at its start (any tool handed the name would read it
// as an option).
bool IsPlainFileName(std::string_view name);

// The extension of a path's file name, from its last "." on; none for a name without one, or whose only dot
// begins it (".x" is a name, not an extension).
std::string_view FileExtension(std::string_view path);

}  // namespace platform
