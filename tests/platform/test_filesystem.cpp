/*
 * Tests the file helpers. Files are replaced through a temporary file and a rename, and a piece
 * writer keeps its data in a temporary file until Commit. Files are examined into three states, a
 * copy or replacement gets set permission bits under a given umask, temporary files are named by a
 * rule, and executables are told apart. SetFaultInjector installs a hook that is called with each
 * operation and its path; when it returns true that operation fails. Each test that sets it resets
 * it with an empty function right after the call under test, so later file operations run
 * normally.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "support/TempDir.h"

using namespace platform;

TEST(FileSystem, AtomicWriteReplacesWholeOrLeavesTheOldFile) {
    testsupport::TempDir dir;
    const std::string path = dir.file("envelope.xml");
    ASSERT_TRUE(fs::WriteFileAtomic(path, "old", true));
    EXPECT_EQ(dir.read("envelope.xml"), "old");

    // Each pass fails one step, first Write and then Rename; either way the target must still read
    // "old" and the error text must be filled.
    for (const fs::FileOp failing : {fs::FileOp::Write, fs::FileOp::Rename}) {
        fs::SetFaultInjector([failing](fs::FileOp op, const std::string&) { return op == failing; });
        std::string error;
        EXPECT_FALSE(fs::WriteFileAtomic(path, "new", true, &error));
        fs::SetFaultInjector({});
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(dir.read("envelope.xml"), "old");
    }

    // The embedded NUL shows that the content is written by its length, not as a C string.
    ASSERT_TRUE(fs::WriteFileAtomic(path, std::string("n\0w", 3)));
    EXPECT_EQ(dir.read("envelope.xml"), std::string("n\0w", 3));
    // No temporary file stays behind.
    int files = 0;
    // Every entry is counted, so a temporary left by the failed attempts or by the last write
    // would make this 2 or more.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1);
}

// The last step of a replacement fails too: a folder stands where the file goes.
TEST(FileSystem, AReplacementWhoseRenameFailsReportsItAndLeavesNoTemporaryFile) {
    testsupport::TempDir dir;
    // A directory at the destination makes the final rename fail, since a rename cannot put a file
    // in place of a directory.
    std::filesystem::create_directory(dir.path() / "envelope.xml");
    dir.write("source", "new");
    std::string error;
    EXPECT_FALSE(fs::WriteFileAtomic(dir.file("envelope.xml"), "new", true, &error));
    EXPECT_NE(error.find("envelope.xml"), std::string::npos) << error;
    EXPECT_FALSE(fs::WritePrivateFileAtomic(dir.file("envelope.xml"), "new"));
    // The private variant and CopyFile fail on the same obstacle.
    EXPECT_FALSE(fs::CopyFile(dir.file("source"), dir.file("envelope.xml")));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    // The two entries are the folder and "source"; a third would be a temporary left by one of the
    // three failed calls.
    EXPECT_EQ(entries, 2);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "envelope.xml"));
}

// A file written in pieces appears whole or not at all; meanwhile its pieces lie in a temporary file that
// ends like it, and a writer that ends uncommitted takes that file with it.
TEST(FileSystem, APieceWriterShowsItsFileOnlyWhenWhole) {
    testsupport::TempDir dir;
    dir.write("a.cab", "old");
    // owner_all gives the old file mode 0700, execute included, which the committed file must not
    // inherit.
    std::filesystem::permissions(dir.file("a.cab"), std::filesystem::perms::owner_all);
    const auto entries = [&dir] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::string big(100000, 'b');
    {
        fs::PieceWriter writer;
        ASSERT_TRUE(writer.Open(dir.file("a.cab")));
        ASSERT_TRUE(writer.Write("new "));
        ASSERT_TRUE(writer.Write(big));
        // Until Commit the target keeps its old content even though the pieces are already
        // written.
        EXPECT_EQ(dir.read("a.cab"), "old");
        const auto names = entries();
        ASSERT_EQ(names.size(), 2u);
        // Sorting puts ".tmp-…" before "a.cab" because '.' sorts below letters; the temporary
        // keeps the target's ".cab" ending.
        EXPECT_TRUE(names[0].starts_with(".tmp-") && names[0].ends_with(".cab")) << names[0];
        // A leftover of a killed download is known as the programs' own, never installed.
        EXPECT_TRUE(fs::IsTemporaryFileName(names[0])) << names[0];
    }
    // Leaving the block destroyed the uncommitted writer, which must have removed its temporary
    // and left the old file alone.
    EXPECT_EQ(entries(), std::vector<std::string>{"a.cab"});
    EXPECT_EQ(dir.read("a.cab"), "old");

    fs::PieceWriter writer;
    ASSERT_TRUE(writer.Open(dir.file("a.cab")));
    ASSERT_TRUE(writer.Write("new "));
    ASSERT_TRUE(writer.Write(big));
    // An empty piece is accepted and adds nothing, as the final content shows.
    ASSERT_TRUE(writer.Write(""));
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(dir.read("a.cab"), "new " + big);
    EXPECT_EQ(entries(), std::vector<std::string>{"a.cab"});
    EXPECT_FALSE(fs::IsExecutableFile(dir.file("a.cab")));  // the old file's execute bit does not travel
}

TEST(FileSystem, ReadCopyDeleteReportFailures) {
    testsupport::TempDir dir;
    std::string bytes, error;
    EXPECT_FALSE(fs::ReadFile(dir.file("missing"), bytes, &error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    dir.write("a", "alpha");
    ASSERT_TRUE(fs::CopyFile(dir.file("a"), dir.file("b")));
    ASSERT_TRUE(fs::ReadFile(dir.file("b"), bytes));
    EXPECT_EQ(bytes, "alpha");
    EXPECT_TRUE(fs::DeleteFile(dir.file("a")));
    // Deleting a file that is already gone returns false: a missing file counts as a failure here.
    EXPECT_FALSE(fs::DeleteFile(dir.file("a")));
    EXPECT_FALSE(fs::FileExists(dir.file("a")));
    EXPECT_TRUE(fs::DirectoryExists(dir.folder()));
}

// Only "no such file" (or a path through something that is no folder) is an absence; every other failed look
// tells nothing, and says why.
TEST(FileSystem, ALookThatFailsIsNoAbsence) {
    testsupport::TempDir dir;
    dir.write("a", "alpha");
    // The link points at itself, so a look at it fails with a loop error rather than with "no such
    // file".
    std::filesystem::create_symlink(dir.file("loop"), dir.file("loop"));
    const struct Case {
        std::string path;
        fs::FileState state;
    } cases[] = {
        {dir.file("a"), fs::FileState::Exists},
        {dir.file("missing"), fs::FileState::Absent},
        {dir.file("a") + "/below", fs::FileState::Absent},
        {dir.folder(), fs::FileState::Unknown},
        {dir.file("loop"), fs::FileState::Unknown},
        {dir.file(std::string(300, 'n')), fs::FileState::Unknown},
    };
    // "a/below" fails because "a" is no folder and counts as Absent. The folder itself, the
    // self-link and the 300-character name (longer than one name may be) are Unknown, each with a
    // reason.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(fs::ExamineFile(c.path, &error), c.state);
        // Error text is written exactly when the state is Unknown; Exists and Absent leave it
        // empty.
        EXPECT_EQ(error.empty(), c.state != fs::FileState::Unknown) << error;
    }
    // With every Examine failing, even an existing file and a missing one both come back Unknown.
    fs::SetFaultInjector([](fs::FileOp op, const std::string&) { return op == fs::FileOp::Examine; });
    std::string error;
    EXPECT_EQ(fs::ExamineFile(dir.file("a"), &error), fs::FileState::Unknown);
    EXPECT_EQ(fs::ExamineFile(dir.file("missing"), &error), fs::FileState::Unknown);
    fs::SetFaultInjector({});
    // After the second call the error names "missing", so each failed look replaces the error with
    // its own path.
    EXPECT_NE(error.find("missing"), std::string::npos);
}

namespace {

// Returns the path's own permission, set-id and sticky bits, not those of a link's target, or 0
// when lstat fails.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets the umask for one test and puts the old one back.
class ScopedUmask {
public:
    // umask returns the previous mask, which the destructor puts back.
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

}  // namespace

// A copy takes the source's bits; a checked program copied as runnable gets an execute bit beside each read bit.
TEST(FileSystem, ACopyTakesTheSourcesPermissionBitsNeverTheDestinations) {
    constexpr auto Source = fs::CopyMode::SourceMode;
    constexpr auto Runnable = fs::CopyMode::Runnable;
    struct Case {
        const char* what;
        fs::CopyMode mode;
        mode_t umask;
        mode_t source;
        mode_t dest;  // 0: no destination yet
        mode_t expected;
    } cases[] = {
        {"program where none was", Source, 022, 0750, 0, 0750},
        {"data over a program", Source, 022, 0644, 0755, 0644},
        {"script over a set-id program", Source, 022, 0644, 06755, 0644},
        {"program over data", Source, 022, 0755, 0600, 0755},
        {"set-id and sticky bits do not travel", Source, 022, 07755, 0, 0755},
        {"the umask applies", Source, 077, 0755, 0644, 0700},
        {"runnable: execute bits beside the read bits", Runnable, 022, 0644, 0644, 0755},
        {"runnable: the owner's alone", Runnable, 022, 0600, 0, 0700},
        {"runnable: group and owner", Runnable, 022, 0640, 0, 0750},
        {"runnable: the umask applies", Runnable, 077, 0644, 0, 0700},
        {"runnable: set-id bits do not travel", Runnable, 022, 07644, 0, 0755},
    };
    // A worked example for Runnable: source 0640 has read bits for owner and group, which gain
    // execute bits to give 0750, and umask 022 leaves 0750. Source 0644 under umask 077 becomes
    // 0755 and then 0700.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        // The mask is set before the copy, which is when the new file is created.
        ScopedUmask mask(c.umask);
        dir.write("source", "#!/bin/sh\n");
        ASSERT_EQ(::chmod(dir.file("source").c_str(), c.source), 0);
        if (c.dest != 0) {
            dir.write("dest", "old");
            ASSERT_EQ(::chmod(dir.file("dest").c_str(), c.dest), 0);
        }
        // The mode is the temporary file's before its rename: the name never appears with another.
        std::string temporary;
        mode_t atRename = 0;
        // The hook never fails an operation; it records the path handed to Rename, the temporary,
        // and that file's mode just before the rename.
        fs::SetFaultInjector([&](fs::FileOp op, const std::string& path) {
            if (op == fs::FileOp::Rename) {
                temporary = path;
                atRename = ModeOf(path);
            }
            return false;
        });
        const bool copied = fs::CopyFile(dir.file("source"), dir.file("dest"), nullptr, c.mode);
        fs::SetFaultInjector({});
        ASSERT_TRUE(copied);
        EXPECT_EQ(dir.read("dest"), "#!/bin/sh\n");
        EXPECT_EQ(ModeOf(dir.file("dest")), c.expected);
        // The mode is checked at the rename as well as afterwards, so the destination name never
        // shows a different mode, such as the old 06755, even briefly.
        EXPECT_EQ(atRename, c.expected);
        const std::string name = std::filesystem::path(temporary).filename().string();
        // The temporary is named after the destination: "dest." followed by the temporary suffix.
        EXPECT_TRUE(name.starts_with("dest.") && fs::IsTemporaryFileName(name)) << temporary;
    }
}

// By these cases a temporary name ends in ".tmp-" and exactly six letters or digits, with ".cab"
// allowed after it and nothing else.
TEST(FileSystem, TheNamesOfTemporaryFiles) {
    const struct {
        const char* name;
        bool temporary;
    } cases[] = {
        {"qelLog.txt.tmp-a1B2c3", true}, {"x.tmp-ZZZZZZ", true}, {".tmp-abcdef", true},
        {".tmp-a1B2c3.cab", true},       {".tmp-abcde.cab", false}, {".tmp-abcdef.cab.x", false},
        {".tmp-abcdefcab", false},
        {"x.tmp-abcde", false},          {"x.tmp-abcdefg", false}, {"x.tmp-abc.ef", false},
        {"x.tmp_abcdef", false},         {"qelLog.txt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(fs::IsTemporaryFileName(c.name), c.temporary) << c.name;
}

TEST(FileSystem, AReplacementKeepsAtMostTheOldFilesReadAndWriteBits) {
    struct Case {
        const char* what;
        mode_t old;  // 0: no file yet
        mode_t expected;
    } cases[] = {
        {"a new file gets the usual permissions", 0, 0644},
        {"a private file stays private", 0600, 0600},
        {"a shared file stays shared", 0664, 0664},
        {"a program's execute bits go", 0755, 0644},
        {"set-id bits go", 06755, 0644},
    };
    // Under umask 022 a new file gets 0666 & ~022 = 0644; an existing file keeps its old bits
    // masked with 0666, so 0755 and 06755 become 0644 and 0664 stays 0664.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        ScopedUmask mask(022);
        if (c.old != 0) {
            dir.write("file", "old");
            ASSERT_EQ(::chmod(dir.file("file").c_str(), c.old), 0);
        }
        ASSERT_TRUE(fs::WriteFileAtomic(dir.file("file"), "new"));
        EXPECT_EQ(ModeOf(dir.file("file")), c.expected);
    }
}

TEST(FileSystem, APrivateFileIsNewlyTheOwnersAlone) {
    testsupport::TempDir dir;
    // With umask 0 the 0600 mode can only come from the function itself.
    ScopedUmask mask(0);
    ASSERT_TRUE(fs::WritePrivateFileAtomic(dir.file("envelope.xml"), "<e/>", true));
    EXPECT_EQ(ModeOf(dir.file("envelope.xml")), 0600u);
    // One that is there keeps at most its own read and write bits, as every replacement does.
    ASSERT_EQ(::chmod(dir.file("envelope.xml").c_str(), 0755), 0);
    ASSERT_TRUE(fs::WritePrivateFileAtomic(dir.file("envelope.xml"), "<f/>"));
    // The existing 0755 keeps only its read and write bits: 0755 & 0666 = 0644.
    EXPECT_EQ(ModeOf(dir.file("envelope.xml")), 0644u);
    EXPECT_EQ(dir.read("envelope.xml"), "<f/>");
}

TEST(FileSystem, AReplacedLinkIsNoGuideToTheNewFilesMode) {
    testsupport::TempDir dir;
    ScopedUmask mask(022);
    dir.write("program", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(dir.file("program").c_str(), 0755), 0);
    std::filesystem::create_symlink(dir.file("program"), dir.path() / "settings.ini");
    ASSERT_TRUE(fs::WriteFileAtomic(dir.file("settings.ini"), "[a]\r\n"));
    // The link is replaced by a plain file of the usual mode; its target is left alone.
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "settings.ini"));
    EXPECT_EQ(ModeOf(dir.file("settings.ini")), 0644u);
    // The target's content and mode are unchanged, so the write renamed over the link instead of
    // writing through it.
    EXPECT_EQ(dir.read("program"), "#!/bin/sh\n");
    EXPECT_EQ(ModeOf(dir.file("program")), 0755u);
}

TEST(FileSystem, ExecutableFilesByTheirMode) {
    testsupport::TempDir dir;
    dir.write("program", "x");
    ::chmod(dir.file("program").c_str(), 0755);
    dir.write("others-only", "x");
    ::chmod(dir.file("others-only").c_str(), 0601);
    dir.write("data", "x");
    ::chmod(dir.file("data").c_str(), 0644);
    std::filesystem::create_symlink(dir.file("program"), dir.path() / "link");
    std::filesystem::create_directory(dir.path() / "folder");
    EXPECT_TRUE(fs::IsExecutableFile(dir.file("program")));
    // Any execute bit counts, even one for others alone (0601).
    EXPECT_TRUE(fs::IsExecutableFile(dir.file("others-only")));
    // The link is followed to its executable target.
    EXPECT_TRUE(fs::IsExecutableFile(dir.file("link")));
    EXPECT_FALSE(fs::IsExecutableFile(dir.file("data")));
    // A folder is not an executable file, even though its mode has execute bits.
    EXPECT_FALSE(fs::IsExecutableFile(dir.file("folder")));
    // A missing path gives false.
    EXPECT_FALSE(fs::IsExecutableFile(dir.file("missing")));
}
