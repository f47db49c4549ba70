#include "common/ProgramFiles.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "platform/FileName.h"
#include "platform/Text.h"

namespace MyMethods {

namespace {

namespace stdfs = std::filesystem;

bool EndsWithIgnoringCase(std::string_view name, std::string_view ending) {
    return name.size() >= ending.size() &&
           platform::SameTextIgnoringCase(name.substr(name.size() - ending.size()), ending);
}

// Names that decide what runs although they may hold no code: the two programs, and the shipped settings
// (they name the browser the client starts and the program the launcher starts).
bool IsOwnProgramName(std::string_view name) {
    static constexpr std::array<std::string_view, 5> kNames = {
        "Tervio-Client", "Tervio-Client.exe", "Tervio-Launcher", "Tervio-Launcher.exe", "Tervio-Client.dat"};
    for (std::string_view own : kNames) {
        if (platform::SameTextIgnoringCase(name, own)) return true;
    }
    return false;
}

// A signature file counts too: the client's own one decides which publisher the programs trust, so a
// signature must only ever be installed together with the file it signs, never on its own as data.
bool HasProgramEnding(std::string_view name) {
    return EndsWithIgnoringCase(name, ".exe") || EndsWithIgnoringCase(name, ".dll") ||
           EndsWithIgnoringCase(name, ".so") || EndsWithIgnoringCase(name, ".p7s");
}

enum class Kind { Data, Program, Unknown };

// What a file's first bytes say: an ELF, PE or script header makes a program that is started. Unknown when
// the file cannot be read.
Kind KindOfHeader(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Kind::Unknown;
    char head[4] = {};
    in.read(head, sizeof head);
    if (in.bad()) return Kind::Unknown;
    const std::string_view bytes(head, static_cast<std::size_t>(in.gcount()));
    if (bytes.starts_with("\x7f" "ELF") || bytes.starts_with("MZ") || bytes.starts_with("#!")) return Kind::Program;
    return Kind::Data;
}

// What a file's mode and first bytes say: an execute bit, or a program header. Unknown when the file is not
// a regular file or cannot be read.
Kind KindOfContent(const stdfs::path& path) {
    std::error_code ec;
    const stdfs::file_status status = stdfs::status(path, ec);
    if (ec || !stdfs::is_regular_file(status)) return Kind::Unknown;
    constexpr auto kExec = stdfs::perms::owner_exec | stdfs::perms::group_exec | stdfs::perms::others_exec;
    if ((status.permissions() & kExec) != stdfs::perms::none) return Kind::Program;
    return KindOfHeader(path);
}

}  // namespace

bool IsCabinetName(std::string_view name) { return EndsWithIgnoringCase(name, ".cab"); }

bool IsProgramFile(const std::string& folder, const std::string& name, const std::string& programFolder) {
    return IsProgramFileAs((stdfs::path(folder) / name).string(), name, programFolder);
}

bool IsProgramFileAs(const std::string& path, const std::string& name, const std::string& programFolder) {
    // A name this test cannot judge is treated as one that can run: the caller then asks for a signature.
    if (!platform::IsPlainFileName(name)) return true;
    if (HasProgramEnding(name) || IsOwnProgramName(name)) return true;
    if (KindOfContent(path) != Kind::Data) return true;

    // The file would take the place of a program of the program folder, whose name may well be run.
    const stdfs::path target = stdfs::path(programFolder) / name;
    std::error_code ec;
    const stdfs::file_status status = stdfs::status(target, ec);
    if (stdfs::status_known(status) && !stdfs::exists(status)) return false;
    if (stdfs::is_directory(status)) return false;
    return KindOfContent(target) != Kind::Data;
}

platform::fs::CopyMode InstalledCopyMode(const std::string& path) {
    return KindOfHeader(path) == Kind::Program ? platform::fs::CopyMode::Runnable : platform::fs::CopyMode::SourceMode;
}

}  // namespace MyMethods
