#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "common/ProgramFiles.h"
#include "support/TempDir.h"

using MyMethods::IsProgramFile;
namespace stdfs = std::filesystem;

namespace {

constexpr auto kData = stdfs::perms(0644);
constexpr auto kExec = stdfs::perms(0755);

struct Installed {
    std::string bytes;
    stdfs::perms mode = kData;
};

// An update folder and a program folder side by side.
struct Folders {
    testsupport::TempDir update;
    testsupport::TempDir program;

    void Put(const testsupport::TempDir& dir, const std::string& name, const Installed& file) const {
        dir.write(name, file.bytes);
        stdfs::permissions(dir.path() / name, file.mode);
    }
    bool Ask(const std::string& name) const { return IsProgramFile(update.folder(), name, program.folder()); }
};

}  // namespace

TEST(IsProgramFile, ByNameContentModeAndWhatItWouldReplace) {
    struct Case {
        const char* name;
        Installed arriving;
        std::optional<Installed> replaced;  // the file of the same name in the program folder
        bool program;
    };
    const Case cases[] = {
        // Endings, in any letter case; only the last one counts.
        {"news.txt", {"plain text"}, {}, false},
        {"tool.exe", {"data"}, {}, true},
        {"TOOL.EXE", {"data"}, {}, true},
        {"print.Dll", {"data"}, {}, true},
        {"libscan.so", {"data"}, {}, true},
        {"Loaddll.SO", {"data"}, {}, true},
        {"readme.exe.txt", {"data"}, {}, false},
        {"libscan.so.1", {"data"}, {}, false},
        {"exe", {"data"}, {}, false},
        // Signature files: installed only with the file they sign.
        {"Tervio-Client.p7s", {"0"}, {}, true},
        {"tool.so.P7S", {"0"}, {}, true},
        // Content: ELF, PE and script headers; a near miss or an empty file is data.
        {"scanner-tool", {"\x7f" "ELF\x02\x01"}, {}, true},
        {"setup.bin", {"MZ\x90\x00"}, {}, true},
        {"update.sh.txt", {"#!/bin/sh\nrm -rf ~\n"}, {}, true},
        {"comment.txt", {"# not a script"}, {}, false},
        {"elf.txt", {"\x7f" "EL"}, {}, false},
        {"m.txt", {"M"}, {}, false},
        {"empty.txt", {""}, {}, false},
        // Any execute bit.
        {"run-me", {"data", stdfs::perms(0744)}, {}, true},
        {"group-run", {"data", stdfs::perms(0610)}, {}, true},
        {"others-run", {"data", stdfs::perms(0601)}, {}, true},
        // The programs' own names and the shipped settings, in any letter case.
        {"Tervio-Client", {"data"}, {}, true},
        {"Tervio-Client.exe", {"data"}, {}, true},
        {"Tervio-Launcher", {"data"}, {}, true},
        {"tervio-launcher.EXE", {"data"}, {}, true},
        {"Tervio-Client.dat", {"[Settings]\n"}, {}, true},
        {"TERVIO-CLIENT.DAT", {"[Settings]\n"}, {}, true},
        {"Tervio-Client.ini", {"[Settings]\n"}, {}, false},
        {"Settings.dat", {"[Settings]\n"}, {}, false},
        // A data file that would take the place of a program of the program folder.
        {"helper", {"echo hi\n"}, Installed{"#!/bin/sh\n", kExec}, true},
        {"helper", {"echo hi\n"}, Installed{"\x7f" "ELF", kData}, true},
        {"helper", {"echo hi\n"}, Installed{"MZ", kData}, true},
        {"helper", {"echo hi\n"}, Installed{"old notes", kData}, false},
        {"news.txt", {"new"}, Installed{"old", stdfs::perms(0600)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folders f;
        f.Put(f.update, c.name, c.arriving);
        if (c.replaced) f.Put(f.program, c.name, *c.replaced);
        EXPECT_EQ(f.Ask(c.name), c.program);
    }
}

TEST(IsProgramFile, WhatCannotBeJudgedCountsAsAProgram) {
    Folders f;
    EXPECT_TRUE(f.Ask("missing.txt"));
    stdfs::create_directory(f.update.path() / "folder.txt");
    EXPECT_TRUE(f.Ask("folder.txt"));
    for (const char* name : {"", ".", "..", "../news.txt", "sub/news.txt", "a\\..\\news.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(f.Ask(name));
    }
    // Folders given without a trailing separator work alike.
    f.update.write("news.txt", "n");
    EXPECT_FALSE(IsProgramFile(f.update.path().string(), "news.txt", f.program.path().string()));
}

TEST(IsProgramFile, ReplacingFollowsLinksAndLeavesFoldersAlone) {
    Folders f;
    f.update.write("browser", "data");
    f.update.write("plugins", "data");
    f.update.write("stale", "data");
    f.Put(f.program, "real-browser", {"#!/bin/sh\n", kExec});
    stdfs::create_symlink(f.program.path() / "real-browser", f.program.path() / "browser");
    stdfs::create_symlink(f.program.path() / "gone", f.program.path() / "stale");
    stdfs::create_directory(f.program.path() / "plugins");
    EXPECT_TRUE(f.Ask("browser"));   // the link is what gets run
    EXPECT_FALSE(f.Ask("stale"));    // a dangling link runs nothing
    EXPECT_FALSE(f.Ask("plugins"));  // a move does not replace a folder
}
