// `cmake --install` of this build into a prefix of its own, as a user installs the client: one program folder
// with the programs, their signatures and the signed shipped settings, and a desktop entry that starts the
// launcher.
// An installed client without its own signature would accept no downloaded program file.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/CodeSignature.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace {

namespace sfs = std::filesystem;
using testsupport::ReadWholeFile;

// The value of a key of the desktop entry.
std::string EntryValue(const std::string& entry, const std::string& key) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

bool Executable(const sfs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
}

}  // namespace

TEST(Install, LaysOutOneProgramFolderWithSignedProgramsAndADesktopEntryThatStartsTheLauncher) {
    const char* bin = std::getenv("TERVIO_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    const sfs::path build = sfs::path(bin).parent_path();
    testsupport::TempDir prefix;
    ASSERT_EQ(testsupport::RunProgram({"cmake", "--install", build.string(), "--prefix", prefix.path().string()}), 0);

    const std::string entry = ReadWholeFile(prefix.path() / "share/applications/tervio-client.desktop");
    const sfs::path folder = EntryValue(entry, "Path");
    ASSERT_FALSE(folder.empty()) << entry;
    EXPECT_EQ(folder.string().rfind(prefix.path().string() + "/", 0), 0u) << folder;
    const std::string launcher = (folder / "Tervio-Launcher").string();
    EXPECT_EQ(EntryValue(entry, "Exec"), fmt::format("\"{}\"", launcher));

    const std::string client = (folder / "Tervio-Client").string();
    for (const char* program : {"Tervio-Client", "Tervio-Launcher"}) {
        SCOPED_TRACE(program);
        const sfs::path path = folder / program;
        EXPECT_TRUE(Executable(path));
        // The installed bytes are the built ones, and the signature beside them is the client's own.
        EXPECT_EQ(ReadWholeFile(path), ReadWholeFile(sfs::path(bin) / program));
        std::string why;
        EXPECT_TRUE(platform::codesign::IsSignedLike(path.string(), client, &why)) << why;
    }
    EXPECT_EQ(ReadWholeFile(folder / "Tervio-Client.dat"), ReadWholeFile(sfs::path(bin) / "Tervio-Client.dat"));
    // The shipped settings carry the publisher's signature with the client's version: an update cannot put an
    // older release's in their place.
    std::string why, settingsVersion, clientVersion;
    EXPECT_TRUE(platform::codesign::IsSignedLike((folder / "Tervio-Client.dat").string(), client, {}, &why,
                                                 &settingsVersion))
        << why;
    EXPECT_TRUE(platform::codesign::IsSignedLike(client, client, {}, &why, &clientVersion)) << why;
    EXPECT_EQ(settingsVersion, clientVersion);
    // The folder that updates put their backup copies in, and the launcher restores from.
    EXPECT_TRUE(sfs::is_directory(folder / "Backup"));
    // The English catalogue lies beside the programs for the settings to name; a catalogue they name is there.
    EXPECT_TRUE(sfs::is_regular_file(folder / "English.mo"));
    std::string catalogue = EntryValue(ReadWholeFile(folder / "Tervio-Client.dat"), "Name of Language file");
    if (catalogue.ends_with('\r')) catalogue.pop_back();
    if (!catalogue.empty()) {
        EXPECT_TRUE(sfs::is_regular_file(folder / catalogue)) << catalogue;
    }
}
