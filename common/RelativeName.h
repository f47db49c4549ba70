#pragma once
// Names that settings files give for places in the program folder. A settings file can arrive with an
// update, so its names are input: each must stay inside the program folder. "\" reads as a path separator,
// so that names written Windows-style ("Update\") name the same places on every system.

#include <string>

enum class TNameKind { File, Folder };

// The name in the form the programs join to the program folder: "/" between its parts, no "." parts, and
// for a folder exactly one "/" at the end. False, with the reason in *reason, when value is empty or names
// the folder itself, is absolute (a leading separator or a drive letter), holds a ".." part or a control
// character, or names a folder (ends with a separator) where a file is wanted.
bool MakeRelativeName(const std::string& value, TNameKind kind, std::string& name, std::string* reason = nullptr);
