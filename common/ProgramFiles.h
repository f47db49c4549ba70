#pragma once
// Which files that arrive by update can run or decide what runs, and so need a valid signature of the
// publisher before they are installed: the client's update run and the launcher ask the same question.

#include <string>
#include <string_view>

#include "platform/FileSystem.h"

namespace MyMethods {

// True when the file named name in folder is a program file that the program folder programFolder would get:
// a name ending in ".exe", ".dll" or ".so" (any letter case), an ELF or PE header, a "#!" first line, an
// execute bit, the client's or the launcher's own name, the shipped settings file "Tervio-Client.dat", or a
// name that would replace an executable file of programFolder. A signature file (".p7s") counts as well:
// it is installed only together with the file it signs, once that file passed its check. A name that is
// not a plain file name, and a file that cannot be read, count as program files.
bool IsProgramFile(const std::string& folder, const std::string& name, const std::string& programFolder);
// The same for the file at path that would be installed under name (a backup copy, for instance).
bool IsProgramFileAs(const std::string& path, const std::string& name, const std::string& programFolder);

// True for a cabinet (a name ending in ".cab", any letter case): what the client unpacks, never a file of the
// program folder. A cabinet still in the update folder failed to unpack, or is the temporary file of one that
// was still arriving.
bool IsCabinetName(std::string_view name);

// How a file whose signature has been checked is copied into place: with the execute bits that its read bits
// allow when it is a program that is started (an ELF or PE header, or a "#!" first line), as the source is
// otherwise. The mode is the temporary file's, so the installed name never appears without it.
platform::fs::CopyMode InstalledCopyMode(const std::string& path);

}  // namespace MyMethods
