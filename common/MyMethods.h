#pragma once
// Small stateless routines for files, folders, version resources and text, shared by the client and the
// launcher. None of them throws for a failure of its own: failures come back as the result.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace MyMethods {

using TStrings = std::vector<std::string>;

// Mode says how the copy's permission bits are made (platform::fs::CopyFile).
bool CopyFileReplacing(const std::string& Source, const std::string& Dest,
                       platform::fs::CopyMode Mode = platform::fs::CopyMode::SourceMode);
bool MoveFileByCopy(const std::string& Source, const std::string& Dest,
                    platform::fs::CopyMode Mode = platform::fs::CopyMode::SourceMode);
std::int32_t ListFolder(const std::string& Folder, TStrings& List, const std::string& Mask, bool WithExtension,
                        bool FilesOnly, bool FoldersOnly);
// Positions count from 1; N = 0 is the last field, N < 0 counts back from it.
std::string GetDelimitedField(const std::string& Text, const std::string& Delim, std::int32_t N);
std::string TranslateChars(const std::string& Text, const std::string& FromChars, const std::string& ToChars);
std::string GetSpecialFolderPath(std::int32_t FolderId);
// 0 on success; otherwise an error code and the outputs untouched.
std::int32_t GetFileVersionNumbers(const std::string& FileName, std::int32_t& Major, std::int32_t& Minor,
                                   std::int32_t& Release, std::int32_t& Build);
std::string GetVersionInfoString(const std::string& Key);
std::string GetProgramVersion();
std::string GetProgramFolder(bool WithBackslash);

// PlaceInStatusPanel works on windows and lives with the shared window helpers (common/qt/MyMethodsQt.h).

}  // namespace MyMethods
