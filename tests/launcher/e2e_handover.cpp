// The hand-over between a client and the launcher with real processes: the real launcher program, and a
// stand-in client (fake_client.cpp) that takes the locks and starts the launcher as the client does.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/AppInstances.h"
#include "platform/CodeSignature.h"
#include "platform/NamedMutex.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "support/ChildProcess.h"
#include "support/ConnectionQueue.h"
#include "support/Signing.h"
#include "support/TempDir.h"

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testsupport::ProcessesOf;
namespace stdfs = std::filesystem;

namespace {

std::string BinDir() { return std::getenv("TERVIO_BIN_DIR"); }

// Real time: these tests wait for other processes.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class HandOverTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        keys_ = new testsupport::TempDir;
        publisher_ = new testsupport::SigningKey(keys_->path().string(), "publisher");
    }
    static void TearDownTestSuite() {
        delete publisher_;
        delete keys_;
    }

    void SetUp() override {
        // The locks of this test apart from any other client on the machine.
        stdfs::permissions(runtime.path(), stdfs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        unsetenv("TERVIO_FAKE_HAND_OVER");
        unsetenv("TERVIO_FAKE_SETTINGS_DELAY_MS");
        unsetenv("TERVIO_COM_DIR");
        folder = dir.folder();
        stdfs::create_directories(folder + "Update");
        PutClient(folder + "Tervio-Client", 1);
        stdfs::copy_file(BinDir() + "/Tervio-Launcher", folder + "Tervio-Launcher");
        publisher_->Sign(folder + "Tervio-Launcher");
        stdfs::copy_file(BinDir() + "/English.mo", folder + "English.mo");
        dir.write("Tervio-Client.dat", "[LAUNCHER INFO]\r\nName of Language file=English.mo\r\n");
    }

    void TearDown() override {
        dir.write("stop", "");
        for (const std::string& program : {folder + "Tervio-Client", folder + "Tervio-Launcher"}) {
            if (!WaitFor([&] { return ProcessesOf(program).empty(); }, 10000)) {
                for (pid_t pid : ProcessesOf(program)) ::kill(pid, SIGKILL);
                ADD_FAILURE() << program << " was still running";
            }
        }
    }

    // A copy of the stand-in client that knows itself as the given version, signed by the publisher.
    static void PutClient(const std::string& path, int version) {
        stdfs::copy_file(BinDir() + "/../tests/launcher_fake_client", path, stdfs::copy_options::overwrite_existing);
        std::ofstream(path, std::ios::app) << "\n#version=" << version << "\n";
        publisher_->Sign(path);
    }

    std::vector<std::string> Started() const { return Lines(folder + "started.txt"); }
    bool StartedCount(std::size_t n) const { return Started().size() >= n; }
    std::string Catalogue() const { return folder + "English.mo"; }

    static testsupport::TempDir* keys_;
    static testsupport::SigningKey* publisher_;
    testsupport::TempDir runtime;
    testsupport::TempDir dir;
    std::string folder;
};

testsupport::TempDir* HandOverTest::keys_ = nullptr;
testsupport::SigningKey* HandOverTest::publisher_ = nullptr;

TEST_F(HandOverTest, TheNewClientIsInstalledAfterTheOldOneWroteItsSettingsAndStartedWithTheCatalogue) {
    PutClient(folder + "Update/Tervio-Client", 2);
    setenv("TERVIO_FAKE_HAND_OVER", "1", 1);
    // Long enough that a launcher that did not wait would have moved the new client meanwhile.
    setenv("TERVIO_FAKE_SETTINGS_DELAY_MS", "1500", 1);
    ASSERT_TRUE(platform::StartProgram(folder + "Tervio-Client", {folder}, folder));

    ASSERT_TRUE(WaitFor([&] { return StartedCount(2); })) << "started: " << Started().size();
    EXPECT_THAT(Started(), ElementsAre("1 " + folder, "2 " + Catalogue()));
    // The old client wrote its settings while the new one still lay in the update folder.
    EXPECT_THAT(Lines(folder + "settings.txt"), ElementsAre(HasSubstr("Tervio-Client ")));
    EXPECT_TRUE(stdfs::exists(folder + "Tervio-Client.ini"));
    EXPECT_TRUE(platform::codesign::IsSignedLike(folder + "Tervio-Client", folder + "Tervio-Launcher"));
    EXPECT_TRUE(stdfs::is_empty(folder + "Update"));
}

TEST_F(HandOverTest, AClientKilledWhileHandingOverReleasesTheLauncher) {
    PutClient(folder + "Update/Tervio-Client", 2);
    setenv("TERVIO_FAKE_HAND_OVER", "1", 1);
    setenv("TERVIO_FAKE_SETTINGS_DELAY_MS", "600000", 1);
    ASSERT_TRUE(platform::StartProgram(folder + "Tervio-Client", {folder}, folder));
    ASSERT_TRUE(WaitFor([&] { return !ProcessesOf(folder + "Tervio-Launcher").empty(); }));
    for (pid_t pid : ProcessesOf(folder + "Tervio-Client")) ::kill(pid, SIGKILL);

    ASSERT_TRUE(WaitFor([&] { return StartedCount(2); }));
    EXPECT_THAT(Started(), ElementsAre("1 " + folder, "2 " + Catalogue()));
}

TEST_F(HandOverTest, ANormallyRunningClientIsNotWaitedForAndTurnsTheNewOneAway) {
    ASSERT_TRUE(platform::StartProgram(folder + "Tervio-Client", {Catalogue()}, folder));
    ASSERT_TRUE(WaitFor([&] { return StartedCount(1); }));
    dir.write("Update/news.xml", "<news/>");

    // The launcher ends by itself, having installed the update folder and started a client.
    EXPECT_EQ(testsupport::RunProgram({folder + "Tervio-Launcher"}), 0);
    ASSERT_TRUE(WaitFor([&] { return StartedCount(2); }));
    EXPECT_THAT(Started(), ElementsAre("1 " + Catalogue(), "1 turned away " + Catalogue()));
    EXPECT_TRUE(stdfs::exists(folder + "news.xml"));
}

TEST_F(HandOverTest, AStartWithoutParameterGoesThroughTheLauncher) {
    ASSERT_TRUE(platform::StartProgram(folder + "Tervio-Client", {}, folder));
    ASSERT_TRUE(WaitFor([&] { return StartedCount(2); }));
    EXPECT_THAT(Started(), ElementsAre("1 without parameter", "1 " + Catalogue()));
}

std::vector<std::string> CommandLine(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args;
}

TEST_F(HandOverTest, TheRealClientStartedWithoutParameterComesBackThroughTheLauncher) {
    for (const char* name : {"Tervio-Client", "Tervio-Client.p7s", "Tervio-Client.dat"}) {
        stdfs::copy_file(BinDir() + "/" + name, folder + name, stdfs::copy_options::overwrite_existing);
    }
    dir.write("Tervio-Client.dat", "[LAUNCHER INFO]\r\nName of Language file=English.mo\r\n");
    testsupport::TempDir ports;
    setenv("TERVIO_COM_DIR", ports.path().c_str(), 1);
    ASSERT_TRUE(platform::StartProgram(folder + "Tervio-Client", {}, folder));

    std::vector<pid_t> clients;
    ASSERT_TRUE(WaitFor([&] {
        clients = ProcessesOf(folder + "Tervio-Client");
        return clients.size() == 1 && CommandLine(clients[0]).size() == 2;
    }));
    EXPECT_THAT(CommandLine(clients[0]), ElementsAre(folder + "Tervio-Client", Catalogue()));
    // Asked to end, it ends as when its window is closed.
    ::kill(clients[0], SIGTERM);
    EXPECT_TRUE(WaitFor([&] { return ProcessesOf(folder + "Tervio-Client").empty(); }));
}

TEST_F(HandOverTest, TwoLaunchersAtOnceLeaveOneClientRunning) {
    // Both wait on the same hand-over. When it ends, a launcher that finds the other still running ends at
    // once; one that comes too late starts a client that the running one turns away.
    platform::NamedMutex ending;
    ASSERT_TRUE(ending.Create("Dalvek Client is running but ending!"));
    ASSERT_TRUE(platform::StartProgram(folder + "Tervio-Launcher", {}, folder));
    ASSERT_TRUE(platform::StartProgram(folder + "Tervio-Launcher", {}, folder));
    ASSERT_TRUE(WaitFor([&] { return ProcessesOf(folder + "Tervio-Launcher").size() == 2; }));
    ending.Close();

    ASSERT_TRUE(WaitFor([&] { return ProcessesOf(folder + "Tervio-Launcher").empty(); }));
    ASSERT_TRUE(WaitFor([&] { return StartedCount(1); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto started = Started();
    EXPECT_EQ(started.front(), "1 " + Catalogue());
    for (std::size_t i = 1; i < started.size(); ++i) EXPECT_EQ(started[i], "1 turned away " + Catalogue());
    EXPECT_EQ(ProcessesOf(folder + "Tervio-Client").size(), 1u);
}

// A running launcher that takes no command line (its queue of connections is full) turns a later one away
// all the same, within a bounded time: the later one starts no client, moves nothing, and says why in the log.
TEST_F(HandOverTest, ALaterLauncherThatTheRunningOneDoesNotAnswerEndsInTimeAndSaysWhy) {
    const std::string launcher = folder + "Tervio-Launcher";
    platform::AppInstances first;
    ASSERT_EQ(first.Claim(launcher, {}), platform::AppInstances::Role::First);
    const std::vector<int> queued = testsupport::FillConnectionQueue(platform::AppInstances::SocketName(launcher));
    ASSERT_FALSE(queued.empty());
    dir.write("qelLog.txt", "[t]earlier>record\r\n");
    dir.write("Update/news.xml", "<news/>");

    ASSERT_TRUE(platform::StartProgram(launcher, {}, folder));
    if (!WaitFor([&] { return ProcessesOf(launcher).empty(); }, 10000)) {
        ADD_FAILURE() << "the later launcher still waits";
        // Killed before the queue empties: it would go on as the first launcher and start a client.
        for (pid_t pid : ProcessesOf(launcher)) ::kill(pid, SIGKILL);
    }
    for (const int fd : queued) ::close(fd);
    EXPECT_FALSE(stdfs::exists(folder + "started.txt"));
    EXPECT_TRUE(stdfs::exists(folder + "Update/news.xml"));
    EXPECT_THAT(Lines(folder + "qelLog.txt"),
                ElementsAre("[t]earlier>record\r",
                            AllOf(HasSubstr("]Launcher>The running program (lock " +
                                            platform::AppInstances::LockFilePath(launcher) +
                                            ") did not take the command line; this start ends."))));
}

}  // namespace
