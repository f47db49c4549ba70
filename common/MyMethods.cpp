#include "common/MyMethods.h"

#include <fnmatch.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/FileSystem.h"
#include "platform/VersionInfo.h"

namespace MyMethods {

namespace {

// The shell's number of the program-files folder.
constexpr std::int32_t CsidlProgramFiles = 38;

// "*.*" and "*" mean every name, as the Windows directory search takes them; other masks are shell
// wildcards matched against the whole name.
bool MatchesMask(const std::string& name, const std::string& mask) {
    if (mask.empty() || mask == "*" || mask == "*.*") return true;
    return ::fnmatch(mask.c_str(), name.c_str(), 0) == 0;
}

// Linux knows no hidden attribute; a dot-file is what a file manager hides.
bool IsHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

std::string VersionInfoString(const std::string& fileName, const std::string& key) {
    platform::VersionInfo info;
    if (platform::ReadVersionInfo(fileName, info) != 0) return {};
    if (info.Translations.empty()) return {};
    const std::uint32_t first = info.Translations.front();
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string table;
    for (const std::uint32_t word : {first & 0xFFFFu, first >> 16}) {
        for (int shift = 12; shift >= 0; shift -= 4) table += hex[(word >> shift) & 0xF];
    }
    std::string value;
    if (!info.QueryString(table, key, value)) return {};
    // The value ends at its first zero byte, as a queried resource string does.
    return value.substr(0, value.find('\0'));
}

}  // namespace

bool CopyFileReplacing(const std::string& Source, const std::string& Dest, platform::fs::CopyMode Mode) {
    // A file copied onto itself is refused, as the Windows file copy refuses it: a move would otherwise
    // delete the only copy right after "copying" it.
    std::error_code ec;
    if (std::filesystem::equivalent(Source, Dest, ec) && !ec) return false;
    return platform::fs::CopyFile(Source, Dest, nullptr, Mode);
}

bool MoveFileByCopy(const std::string& Source, const std::string& Dest, platform::fs::CopyMode Mode) {
    if (!CopyFileReplacing(Source, Dest, Mode)) return false;
    return platform::fs::DeleteFile(Source);
}

std::int32_t ListFolder(const std::string& Folder, TStrings& List, const std::string& Mask, bool WithExtension,
                        bool FilesOnly, bool FoldersOnly) {
    if (FilesOnly && FoldersOnly) return 0;
    List.clear();

    namespace stdfs = std::filesystem;
    std::error_code ec;
    stdfs::directory_iterator it(Folder.empty() ? stdfs::path(".") : stdfs::path(Folder), ec);
    if (ec) return 0;
    // The Windows directory search returns names in name order; readdir's order is arbitrary, so sort to
    // keep the result stable.
    std::vector<std::string> names;
    for (const stdfs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name == "." || name == ".." || !MatchesMask(name, Mask)) continue;
        std::error_code typeError;
        const bool isDirectory = it->is_directory(typeError);
        if (FilesOnly && isDirectory) continue;
        // The folder search leaves out hidden entries, folders included.
        if (FoldersOnly && IsHidden(name)) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());

    std::int32_t count = 0;
    for (const auto& name : names) {
        if (FilesOnly && !WithExtension) {
            // The part before the first "."; a name without one gives an empty entry.
            const std::size_t dot = name.find('.');
            List.push_back(dot == std::string::npos ? std::string() : name.substr(0, dot));
        } else {
            List.push_back(name);
        }
        ++count;
    }
    return count;
}

std::string GetDelimitedField(const std::string& Text, const std::string& Delim, std::int32_t N) {
    // Occurrences are searched one behind the other, so they never overlap; an empty delimiter is never
    // found.
    auto next = [&](std::size_t from) {
        return Delim.empty() ? std::string::npos : Text.find(Delim, from);
    };
    std::int64_t count = 1;
    for (std::size_t at = next(0); at != std::string::npos; at = next(at + Delim.size())) ++count;

    std::int64_t k = 0;
    if (N == 0) {
        k = count;
    } else if (N > 0) {
        k = N;
    } else {
        k = -static_cast<std::int64_t>(N) < count ? count + N : 1;
    }
    if (k > count) return {};

    std::size_t start = 0;
    for (std::int64_t i = 1; i < k; ++i) start = next(start) + Delim.size();
    const std::size_t end = next(start);
    return Text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string TranslateChars(const std::string& Text, const std::string& FromChars, const std::string& ToChars) {
    std::string result = Text;
    for (char& c : result) {
        const std::size_t p = FromChars.find(c);
        // A ToChars shorter than FromChars breaks the caller's contract; such characters stay as they are
        // rather than being read from beyond the text.
        if (p != std::string::npos && p < ToChars.size()) c = ToChars[p];
    }
    return result;
}

std::string GetSpecialFolderPath(std::int32_t FolderId) {
    switch (FolderId) {
        // The program-files folder holds programs installed outside the system's package manager, each in
        // a folder of its own. On Linux that is /opt (the file-system hierarchy's place for add-on
        // application packages), not /usr/local, whose programs share bin/ and lib/.
        case CsidlProgramFiles:
            return "/opt";
        default:
            return {};
    }
}

std::int32_t GetFileVersionNumbers(const std::string& FileName, std::int32_t& Major, std::int32_t& Minor,
                                   std::int32_t& Release, std::int32_t& Build) {
    platform::VersionInfo info;
    if (const int error = platform::ReadVersionInfo(FileName, info); error != 0) return error;
    Major = static_cast<std::int32_t>(info.FileVersionMS >> 16);
    Minor = static_cast<std::int32_t>(info.FileVersionMS & 0xFFFFu);
    Release = static_cast<std::int32_t>(info.FileVersionLS >> 16);
    Build = static_cast<std::int32_t>(info.FileVersionLS & 0xFFFFu);
    return 0;
}

std::string GetVersionInfoString(const std::string& Key) {
    return VersionInfoString(platform::RunningProgramPath(), Key);
}

std::string GetProgramVersion() { return GetVersionInfoString("FileVersion"); }

std::string GetProgramFolder(bool WithBackslash) {
    const std::string path = platform::RunningProgramPath();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    if (WithBackslash) return path.substr(0, slash + 1);
    // A program in the root folder keeps the root's delimiter.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace MyMethods
