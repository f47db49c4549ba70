#pragma once
// The list of every file the client created in the program folder, one full path a line, for an
// uninstaller outside the system. The system only adds to it.

#include <string>

// Enters path in the list file unless it is there already (letter case aside) or is the list itself.
// Returns false only when the list could not be read or written.
bool AddToDeinstallList(const std::string& listFile, const std::string& path);
