/*
 * Tests TLoadDll, which loads a plug-in shared library and forwards settings and operations to it.
 * The tests use a fake plug-in that InstallFakeLoadDll writes and FakeLoadDllScript drives, and
 * Calls logs each forwarded call. Operations run on a worker thread. Their reports, each with a
 * comport, percentage, status and message, wait until DeliverEvents hands them to ProgressStatus.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/LoadDll.h"
#include "support/FakeLoadDll.h"
#include "support/TempDir.h"

using platform::LoadDllError;
using platform::TLoadDll;
using testsupport::FakeLoadDllScript;
using testsupport::InstallFakeLoadDll;
using testsupport::TempDir;

namespace {

struct Seen {
    int16_t Comport, Percentage, Status;
    std::string Message;
};

// Delivers every waiting report to a recording handler, then clears the handler, because it refers
// to a local vector that does not outlive this call.
std::vector<Seen> Watch(TLoadDll& control) {
    std::vector<Seen> seen;
    control.ProgressStatus = [&seen](TLoadDll*, int16_t c, int16_t p, int16_t s, const std::string& m) {
        seen.push_back({c, p, s, m});
    };
    control.DeliverEvents();
    control.ProgressStatus = nullptr;
    return seen;
}

std::vector<int16_t> Statuses(const std::vector<Seen>& seen) {
    std::vector<int16_t> statuses;
    for (const auto& s : seen) statuses.push_back(s.Status);
    return statuses;
}

}  // namespace

// An empty folder, or a folder named like the plug-in, gives "". Any letter case of Loaddll.so is
// found, and when two spellings exist the exact one wins. The folder is accepted both as folder()
// and as path().string().
TEST(LoadDll, FindsThePluginInAnyLetterCaseTheExactSpellingFirst) {
    TempDir program;
    EXPECT_EQ(TLoadDll::FindPlugin(program.folder()), "");
    std::filesystem::create_directory(program.path() / "loaddll.so");  // a folder is no plug-in
    EXPECT_EQ(TLoadDll::FindPlugin(program.folder()), "");
    program.write("LOADDLL.SO", "x");
    EXPECT_EQ(TLoadDll::FindPlugin(program.path().string()), program.file("LOADDLL.SO"));
    program.write("Loaddll.so", "x");
    EXPECT_EQ(TLoadDll::FindPlugin(program.folder()), program.file("Loaddll.so"));
}

TEST(LoadDll, APluginThatCannotBeUsedIsAnError) {
    TempDir program;
    program.write("Loaddll.so", "not a shared library");
    // Construction throws LoadDllError both for a file that is no shared library and for a missing
    // one.
    EXPECT_THROW(TLoadDll(program.file("Loaddll.so")), LoadDllError);
    EXPECT_THROW(TLoadDll(program.file("missing.so")), LoadDllError);
}

// Reports wait for the window's thread: nothing reaches the handler before it delivers them.
TEST(LoadDll, ReportsReachTheHandlerOnlyWhenDelivered) {
    TempDir program;
    FakeLoadDllScript script("os", "ok");
    program.write("S32", "software");
    TLoadDll control(InstallFakeLoadDll(program.folder(), "LoadDll.SO"));
    control.SetComport(12);
    // The call log shows this device passed on as 5.
    control.SetIrDADevice(platform::TIrDADevice::FixedBdCradle);
    control.SetFilename(program.file("S32"));

    int early = 0;
    control.ProgressStatus = [&early](TLoadDll*, int16_t, int16_t, int16_t, const std::string&) { ++early; };
    // early stays 0 because ShowSoftwareVersion only queues its report.
    control.ShowSoftwareVersion();
    EXPECT_EQ(early, 0);
    const auto version = Watch(control);
    ASSERT_EQ(version.size(), 1u);
    EXPECT_EQ(version[0].Status, 1040);
    EXPECT_EQ(version[0].Comport, 12);
    EXPECT_EQ(version[0].Message, "ROM version: 1.10 OS version 2.05");
    control.StopLoad();  // the read has ended: nothing to stop, nothing reported
    EXPECT_TRUE(Watch(control).empty());

    control.StartLoad();
    const auto load = Watch(control);
    ASSERT_FALSE(load.empty());
    // A load reports 2000 first and ends with 1020 at 100 percent.
    EXPECT_EQ(load.front().Status, 2000);
    EXPECT_EQ(load.back().Status, 1020);
    EXPECT_EQ(load.back().Percentage, 100);
    // The log lists every forwarded call in order, including the StopLoad that reported nothing.
    EXPECT_EQ(script.Calls(),
              "Comport 12\nIrDADevice 5\nFilename " + program.file("S32") + "\nShowSoftwareVersion\nStopLoad\n"
              "StartLoad\n");
}

TEST(LoadDll, StoppingARunningOperationReports140) {
    TempDir program;
    program.write("S32", "software");
    const struct {
        const char* version;
        const char* load;
        std::vector<int16_t> expected;
    } cases[] = {
        {"rom", "never", {1030, 2000, 2020, 2020, 2020, 2020, 2020, 140}},
        {"os", "error:200", {1040, 2000, 2020, 2020, 2020, 2020, 2020, 200}},
    };
    // With "never", the load keeps running, so StopLoad adds 140 after the version report and the
    // load progress. With "error:200", the list ends at 200 with no 140. The version reply gives
    // 1030 for "rom" and 1040 for "os".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.load);
        FakeLoadDllScript script(c.version, c.load);
        TLoadDll control(InstallFakeLoadDll(program.folder()));
        control.SetComport(3);
        control.SetFilename(program.file("S32"));
        control.ShowSoftwareVersion();
        control.StartLoad();
        control.StopLoad();
        EXPECT_EQ(Statuses(Watch(control)), c.expected);
    }
}

TEST(LoadDll, FailedCallsAreErrorsWithTheirReason) {
    TempDir program;
    FakeLoadDllScript script("silent", "ok");
    TLoadDll control(InstallFakeLoadDll(program.folder()));
    control.SetFilename(program.file("missing.S32"));
    try {
        // A missing file makes StartLoad throw, with a message naming both the call and the file.
        control.StartLoad();
        FAIL() << "a load of a missing file started";
    } catch (const LoadDllError& e) {
        EXPECT_NE(std::string(e.what()).find("StartLoad"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("missing.S32"), std::string::npos);
    }
    // Comport 0 is refused with LoadDllError too.
    EXPECT_THROW(control.SetComport(0), LoadDllError);
    // A version read that never answers keeps running: a second operation is refused until it is stopped.
    program.write("x.S32", "software");
    control.SetFilename(program.file("x.S32"));
    control.ShowSoftwareVersion();
    EXPECT_THROW(control.StartLoad(), LoadDllError);
    control.StopLoad();
    // The stop reports only 140, with no version answer before it.
    EXPECT_EQ(Statuses(Watch(control)), std::vector<int16_t>{140});
    // Once the stop has happened, a new operation starts.
    EXPECT_NO_THROW(control.StartLoad());
}

// A control freed while its worker still runs ends the worker; no report arrives afterwards.
TEST(LoadDll, FreeingARunningControlEndsItsWorker) {
    TempDir program;
    program.write("S32", "software");
    FakeLoadDllScript script("os", "never", 1);
    for (int i = 0; i < 3; ++i) {
        TLoadDll control(InstallFakeLoadDll(program.folder()));
        control.SetComport(1);
        control.SetFilename(program.file("S32"));
        // Each control is destroyed at the end of its iteration with a load that never ends still
        // running. The next control must still work, and the log holds three identical sequences
        // with no StopLoad.
        control.StartLoad();
    }
    EXPECT_EQ(script.Calls(), std::string("Comport 1\nFilename ") + program.file("S32") + "\nStartLoad\n" +
                                  "Comport 1\nFilename " + program.file("S32") + "\nStartLoad\n" +
                                  "Comport 1\nFilename " + program.file("S32") + "\nStartLoad\n");
}
