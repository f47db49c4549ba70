/*
 * Tests the general helpers in MyMethods. These are splitting a text into delimited fields,
 * translating characters by position, looking up special and program folders, reading version
 * strings, listing a folder by mask and flags, and moving a file by copy then delete. Failures are
 * produced with the file system's fault injector, which is reset after each use so later tests run
 * unhindered.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "common/MyMethods.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

using namespace MyMethods;
namespace fs = platform::fs;

// One row: the text, the delimiter, the field number N and the field expected back.
struct FieldCase {
    const char* text;
    const char* delim;
    int n;
    const char* expected;
};

TEST(GetDelimitedField, FollowsTheFieldRules) {
    // Fields count from 1, and 0 gives the last one. Negative numbers count back from the end, so
    // -1 gives the second last, and anything below the first field stays at the first, so -7 gives
    // "a". A number past the last field gives an empty string. An empty delimiter makes the whole
    // text field 1, and both int extremes are checked.
    const FieldCase cases[] = {
        {"a;b;c", ";", 1, "a"},        {"a;b;c", ";", 0, "c"},       {"a;b;c", ";", -1, "b"},
        {"a;b;c", ";", -2, "a"},       {"a;b;c", ";", -3, "a"},      {"a;b;c", ";", -7, "a"},
        {"a;b;c", ";", 4, ""},         {"a;b;c", ";", 2, "b"},       {"a;;b", ";", 2, ""},
        {"a;;b", ";", 3, "b"},         {"a;b;", ";", 3, ""},         {";a", ";", 1, ""},
        {"", ";", 1, ""},              {"", ";", 0, ""},             {"", ";", 2, ""},
        {"abc", "", 1, "abc"},         {"abc", "", 0, "abc"},        {"abc", "", 2, ""},
        {"a;;;b", ";;", 2, ";b"},      {"a;;;b", ";;", 1, "a"},      {"name.S32", ".", 1, "name"},
        {"name.S32", ".", 0, "S32"},   {"noext", ".", 1, "noext"},   {"x<->y<->z", "<->", 2, "y"},
        {"a;b", ";", 2147483647, ""},  {"a;b", ";", -2147483647 - 1, "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetDelimitedField(c.text, c.delim, c.n), c.expected)
            << "text '" << c.text << "' delim '" << c.delim << "' N " << c.n;
    }
}

TEST(TranslateChars, MapsEachPositionOnceByFirstOccurrence) {
    EXPECT_EQ(TranslateChars("", "abc", "xyz"), "");
    EXPECT_EQ(TranslateChars("hello", "xyz", "XYZ"), "hello");
    // Each input character is looked up once. The output is not scanned again, so an 'a' turned
    // into 'b' does not then become 'c'.
    EXPECT_EQ(TranslateChars("abcabc", "abc", "bca"), "bcabca");  // a replaced character is not replaced again
    // 'a' stands at indexes 0 and 1 of FromChars; index 0 wins, giving '1'.
    EXPECT_EQ(TranslateChars("aXa", "aa", "12"), "1X1");           // the first position of a doubled character
    EXPECT_EQ(TranslateChars("\xE4-b", "\xE4", "a"), "a-b");        // 8-bit characters like any other
    const std::string text = "keep";
    EXPECT_EQ(TranslateChars(text, "e", "E"), "kEEp");
    // The input string is left as it was; the result is a new string.
    EXPECT_EQ(text, "keep");
    // A too short ToChars (outside the caller's contract) leaves the character alone instead of reading
    // beyond the text.
    EXPECT_EQ(TranslateChars("abc", "abc", "X"), "Xbc");
}

TEST(GetSpecialFolderPath, KnowsOnlyTheProgramFilesFolder) {
    // 38 is the one number with a folder; others, negative or large, give an empty string.
    EXPECT_EQ(GetSpecialFolderPath(38), "/opt");
    EXPECT_EQ(GetSpecialFolderPath(-1), "");
    EXPECT_EQ(GetSpecialFolderPath(12345), "");
}

TEST(GetProgramFolder, IsTheFolderOfTheRunningProgram) {
    const std::string with = GetProgramFolder(true);
    const std::string without = GetProgramFolder(false);
    ASSERT_FALSE(without.empty());
    // Passing true only adds a trailing slash.
    EXPECT_EQ(with, without + "/");
    // The test binary is itself named common_test_mymethods, so it must lie in the folder
    // returned.
    EXPECT_TRUE(std::filesystem::exists(with + "common_test_mymethods"));
}

TEST(GetVersionInfoString, AProgramWithoutVersionBlockGivesEmptyTexts) {
    EXPECT_EQ(GetVersionInfoString("FileVersion"), "");
    // This binary is built without the version block that the programversion test has.
    EXPECT_EQ(GetProgramVersion(), "");
}

class ListFolderTest : public ::testing::Test {
protected:
    // Four files, one of them hidden, and two folders, one of them hidden.
    void SetUp() override {
        dir.write("README", "r");
        dir.write("a.b.c", "a");
        dir.write("z.txt", "z");
        dir.write(".hidden", "h");
        std::filesystem::create_directory(dir.path() / "sub");
        std::filesystem::create_directory(dir.path() / ".cache");
    }
    testsupport::TempDir dir;
};

TEST_F(ListFolderTest, EachFlagCombinationListsItsEntries) {
    struct Case {
        bool withExtension, filesOnly, foldersOnly;
        TStrings expected;
    };
    const Case cases[] = {
        {true, true, false, {".hidden", "README", "a.b.c", "z.txt"}},
        {false, true, false, {"", "", "a", "z"}},
        {true, false, true, {"README", "a.b.c", "sub", "z.txt"}},
        {false, false, true, {"README", "a.b.c", "sub", "z.txt"}},
        {true, false, false, {".cache", ".hidden", "README", "a.b.c", "sub", "z.txt"}},
    };
    for (const auto& c : cases) {
        // The list starts with "stale" to show that each call clears it before filling it.
        TStrings list{"stale"};
        const auto count = ListFolder(dir.folder(), list, "*.*", c.withExtension, c.filesOnly, c.foldersOnly);
        EXPECT_EQ(list, c.expected) << c.withExtension << c.filesOnly << c.foldersOnly;
        // The return value is the number of entries listed.
        EXPECT_EQ(count, static_cast<std::int32_t>(c.expected.size()));
    }
}

TEST_F(ListFolderTest, BothFlagsLeaveTheListUntouched) {
    TStrings list{"kept", "as is"};
    // With both flags set, the call returns 0 and does not even clear the list.
    EXPECT_EQ(ListFolder(dir.folder(), list, "*.*", true, true, true), 0);
    EXPECT_EQ(list, (TStrings{"kept", "as is"}));
}

TEST_F(ListFolderTest, MasksAndMissingFolders) {
    TStrings list{"stale"};
    EXPECT_EQ(ListFolder(dir.folder(), list, "*.txt", true, true, false), 1);
    EXPECT_EQ(list, TStrings{"z.txt"});
    // A folder that does not exist gives 0 and an emptied list.
    EXPECT_EQ(ListFolder(dir.folder() + "missing/", list, "*.*", true, true, false), 0);
    EXPECT_TRUE(list.empty());
}

TEST(MoveFileByCopy, ReplacesAnExistingDestination) {
    testsupport::TempDir dir;
    dir.write("new.bin", "new");
    dir.write("old.bin", "old");
    EXPECT_TRUE(MoveFileByCopy(dir.file("new.bin"), dir.file("old.bin")));
    EXPECT_EQ(dir.read("old.bin"), "new");
    EXPECT_FALSE(fs::FileExists(dir.file("new.bin")));
}

TEST(MoveFileByCopy, AScriptMovedOverAProgramDoesNotBecomeRunnable) {
    testsupport::TempDir dir;
    // umask 022 fixes the mode new files get regardless of the runner's umask; it is restored
    // right after the move.
    const mode_t mask = ::umask(022);
    dir.write("Tervio-Launcher", "\x7f" "ELF");
    ::chmod(dir.file("Tervio-Launcher").c_str(), 0755);
    dir.write("update", "#!/bin/sh\necho owned\n");
    ::chmod(dir.file("update").c_str(), 0644);
    EXPECT_TRUE(MoveFileByCopy(dir.file("update"), dir.file("Tervio-Launcher")));
    ::umask(mask);
    EXPECT_EQ(dir.read("Tervio-Launcher"), "#!/bin/sh\necho owned\n");
    // The replaced file does not pass its 0755 mode to the script; the file ends up with the
    // source's 0644.
    EXPECT_FALSE(fs::IsExecutableFile(dir.file("Tervio-Launcher")));
    // Running it fails because it is not executable.
    EXPECT_NE(testsupport::RunProgram({dir.file("Tervio-Launcher")}), 0);
}

TEST(MoveFileByCopy, AFailedDeleteKeepsBothFiles) {
    testsupport::TempDir dir;
    dir.write("src", "data");
    // Only deleting fails, so the copy has already been made when the move reports failure.
    fs::SetFaultInjector([](fs::FileOp op, const std::string&) { return op == fs::FileOp::Delete; });
    const bool moved = MoveFileByCopy(dir.file("src"), dir.file("dst"));
    fs::SetFaultInjector({});
    EXPECT_FALSE(moved);
    EXPECT_EQ(dir.read("src"), "data");
    EXPECT_EQ(dir.read("dst"), "data");
}

TEST(MoveFileByCopy, AFailedCopyDeletesNothing) {
    testsupport::TempDir dir;
    dir.write("src", "data");
    dir.write("dst", "old");
    fs::SetFaultInjector([](fs::FileOp op, const std::string&) { return op == fs::FileOp::Copy; });
    // The copy fails before anything is deleted, so the source stays and the old destination keeps
    // its content.
    EXPECT_FALSE(MoveFileByCopy(dir.file("src"), dir.file("dst")));
    fs::SetFaultInjector({});
    EXPECT_EQ(dir.read("src"), "data");
    EXPECT_EQ(dir.read("dst"), "old");
    // A missing source fails the same way and leaves the destination alone.
    EXPECT_FALSE(MoveFileByCopy(dir.file("missing"), dir.file("dst")));
    EXPECT_EQ(dir.read("dst"), "old");
}

TEST(MoveFileByCopy, OntoItselfKeepsTheFile) {
    testsupport::TempDir dir;
    dir.write("src", "data");
    // "./src" names the same file in another spelling; the move is refused and the data survives.
    EXPECT_FALSE(MoveFileByCopy(dir.file("src"), dir.folder() + "./src"));
    EXPECT_EQ(dir.read("src"), "data");
    EXPECT_FALSE(CopyFileReplacing(dir.file("src"), dir.file("src")));
}
