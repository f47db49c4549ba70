// The client program as a process: its start without and with a parameter, the second instance, its end on
// a termination request, and the hand-over to the launcher. Each test copies the built program into a
// program folder of its own, beside a stand-in launcher that records how it was started.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "client/Client.h"
#include "client/NewsFiles.h"
#include "client/RecordingUi.h"
#include "client/Startup.h"
#include "platform/AppInstances.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/LogFile.h"
#include "platform/NamedMutex.h"
#include "support/ConnectionQueue.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

namespace sfs = std::filesystem;
using namespace std::chrono_literals;

const char* StandInLauncher =
    "#!/bin/sh\n"
    "dir=$(dirname \"$0\")\n"
    "{ pwd; printf '%s\\n' \"$0\" \"$@\"; } > \"$dir/launcher.tmp\" && mv \"$dir/launcher.tmp\" \"$dir/launcher.txt\"\n";

// A program folder with the client in it, a runtime folder, and no serial ports.
struct Installation {
    testsupport::TempDir program;
    testsupport::TempDir runtime;
    testsupport::TempDir ports;

    Installation() {
        const char* bin = std::getenv("TERVIO_BIN_DIR");
        EXPECT_NE(bin, nullptr);
        sfs::copy_file(sfs::path(bin) / "Tervio-Client", program.path() / "Tervio-Client");
        program.write("Tervio-Launcher", StandInLauncher);
        sfs::permissions(program.path() / "Tervio-Launcher", sfs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        setenv("TERVIO_COM_DIR", ports.path().c_str(), 1);
    }
    ~Installation() {
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("TERVIO_COM_DIR");
    }

    // Its stderr goes to the file errors names, when one is named.
    pid_t Start(const std::vector<std::string>& args, const std::string& errors = "") const {
        std::vector<std::string> argv{program.file("Tervio-Client")};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!errors.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // Name, size and modification time of every file in the program folder.
    std::map<std::string, std::pair<std::uintmax_t, sfs::file_time_type>> Snapshot() const {
        std::map<std::string, std::pair<std::uintmax_t, sfs::file_time_type>> files;
        for (const auto& entry : sfs::recursive_directory_iterator(program.path()))
            if (entry.is_regular_file()) files[entry.path().string()] = {entry.file_size(), entry.last_write_time()};
        return files;
    }
};

// Waits (for real: these are processes) until done() holds or the time is up.
template <typename Condition>
bool WaitFor(Condition done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The exit code of a process, or -1 when it did not end in time or was killed.
int ExitCode(pid_t pid, std::chrono::milliseconds limit = 20s) {
    int status = 0;
    if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A client process the test started. One that still runs when the test ends (an assertion failed on the
// way) is killed, so that no process is left behind and the test does not turn into a time-out.
class Process {
public:
    explicit Process(pid_t pid) : pid_(pid) {}
    ~Process() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Running() {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) != 0) pid_ = -1;  // ended (and reaped)
        return pid_ > 0;
    }
    void Signal(int signal) const { kill(pid_, signal); }
    int Wait(std::chrono::milliseconds limit = 20s) {
        const int code = ExitCode(pid_, limit);
        pid_ = -1;
        return code;
    }

private:
    pid_t pid_;
};

// Hands a command line to the running client as a later instance does, and waits until the client has taken
// it, which it does from its event loop: its start-up is then behind it. The client listens only a moment
// after it has started: the connection is tried until it is made or the time is up.
bool WaitUntilTheClientTakesAHandOver(const std::string& program) {
    int fd = -1;
    if (!WaitFor([&] { return (fd = platform::AppInstances::ConnectToFirst(program)) >= 0; }, 30s)) return false;
    bool taken = false;
    if (write(fd, "probe", 6) == 6 && shutdown(fd, SHUT_WR) == 0) {
        pollfd p{fd, POLLIN, 0};
        char c;
        taken = poll(&p, 1, 30000) == 1 && read(fd, &c, 1) == 0;  // closed by the client once read
    }
    close(fd);
    return taken;
}

}  // namespace

TEST(ClientProcess, AStartWithoutParameterStartsTheLauncherAndEnds) {
    Installation inst;
    EXPECT_EQ(ExitCode(inst.Start({})), 0);
    ASSERT_TRUE(WaitFor([&] { return platform::fs::FileExists(inst.program.file("launcher.txt")); }));
    // By its absolute path, without parameters, in the program folder.
    EXPECT_EQ(inst.program.read("launcher.txt"), inst.program.path().string() + "\n" +
                                                    inst.program.file("Tervio-Launcher") + "\n");
    // The mutex it held for the launcher went with it.
    platform::NamedMutex ending;
    EXPECT_EQ(ending.OpenAndWait(client::EndingMutexName, 0), platform::NamedMutex::WaitResult::NotFound);
    EXPECT_FALSE(platform::fs::FileExists(inst.program.file("Tervio-Client.ini")));
}

TEST(ClientProcess, AStartWithoutParameterWhoseLauncherCannotBeStartedSaysSoAndFails) {
    Installation inst;
    sfs::remove(inst.program.path() / "Tervio-Launcher");
    const std::string errors = inst.runtime.file("stderr.txt");
    EXPECT_EQ(ExitCode(inst.Start({}, errors)), 1);
    EXPECT_NE(inst.runtime.read("stderr.txt").find(inst.program.file("Tervio-Launcher")), std::string::npos);
    ASSERT_TRUE(platform::fs::FileExists(inst.program.file("qelLog.txt")));
    const std::string log = inst.program.read("qelLog.txt");
    EXPECT_NE(log.find(std::string("]") + client::StartLauncherFailedTitle + ">" + inst.program.file("Tervio-Launcher")),
              std::string::npos)
        << log;
    EXPECT_FALSE(platform::fs::FileExists(inst.program.file("Tervio-Client.ini")));
}

TEST(ClientProcess, ASecondStartEndsWithoutTouchingTheProgramFolderAndTheFirstEndsCleanly) {
    Installation inst;
    const std::string program = inst.program.file("Tervio-Client");
    Process first(inst.Start({inst.program.folder()}));
    ASSERT_TRUE(WaitUntilTheClientTakesAHandOver(program));
    const auto before = inst.Snapshot();
    ASSERT_TRUE(platform::fs::FileExists(inst.program.file("qelUninstall.txt")));  // its start-up wrote

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ExitCode(inst.Start({inst.program.folder()})), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    // The first takes the command lines handed to it in the order they came: once it has taken this probe,
    // it has taken the second's too.
    ASSERT_TRUE(WaitUntilTheClientTakesAHandOver(program));
    EXPECT_EQ(inst.Snapshot(), before);
    EXPECT_TRUE(first.Running()) << "the first client ended";

    // Asked to end (as at log-out) it ends as when its window closes: settings written, exit code 0, and
    // the lock that guarded its program file removed.
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_FALSE(platform::fs::FileExists(platform::AppInstances::LockFilePath(program)));
    EXPECT_TRUE(platform::fs::FileExists(inst.program.file("Tervio-Client.ini")));
    const std::string list = inst.program.read("qelUninstall.txt");
    const std::string line = inst.program.file("Tervio-Client.ini") + "\r\n";
    EXPECT_NE(list.find(line), std::string::npos);
    EXPECT_EQ(list.find(line), list.rfind(line));
    EXPECT_FALSE(platform::fs::FileExists(inst.program.file("launcher.txt")));
}

// A running client that takes no command line (its queue of connections is full, as when it hangs or when
// another user's listener holds its name) turns a later start away all the same, within a bounded time: the
// start ends with exit code 0, leaves every other file alone, and the log says why in the user's language.
TEST(ClientProcess, ASecondStartThatTheRunningClientDoesNotAnswerEndsInTimeAndSaysWhy) {
    Installation inst;
    const std::string program = inst.program.file("Tervio-Client");
    sfs::copy_file(sfs::path(std::getenv("TERVIO_BIN_DIR")) / "English.mo", inst.program.path() / "English.mo");
    inst.program.write("qelLog.txt", "[t]earlier>record\r\n");
    platform::AppInstances first;
    ASSERT_EQ(first.Claim(program, {}), platform::AppInstances::Role::First);
    const std::vector<int> queued = testsupport::FillConnectionQueue(platform::AppInstances::SocketName(program));
    ASSERT_FALSE(queued.empty());
    auto before = inst.Snapshot();

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ExitCode(inst.Start({inst.program.file("English.mo")})), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    for (const int fd : queued) close(fd);

    EXPECT_EQ(inst.program.read("qelLog.txt").substr(0, 19), "[t]earlier>record\r\n");
    platform::LogFile log;
    log.SetFileName(inst.program.file("qelLog.txt"));
    ASSERT_EQ(log.Records().size(), 2u);
    EXPECT_EQ(log.Records()[1].Title, client::InstanceGuardTitle);
    EXPECT_EQ(log.Records()[1].Description, "The running program (lock " +
                                                platform::AppInstances::LockFilePath(program) +
                                                ") did not take the command line; this start ends.");
    auto after = inst.Snapshot();
    before.erase(inst.program.file("qelLog.txt"));
    after.erase(inst.program.file("qelLog.txt"));
    EXPECT_EQ(after, before);
}

// Asked to end while the scanner search at start waits on ports that never answer, the client ends during
// the search, through its normal end: the search stops before the next port, the news that would have opened
// at start do not hold it, and the user settings are written.
TEST(ClientProcess, AClientAskedToEndDuringTheSearchAtStartEndsDuringItWithItsSettingsWritten) {
    Installation inst;
    std::vector<int> silent;
    for (const char* port : {"COM1", "COM2", "COM3"}) {
        silent.push_back(posix_openpt(O_RDWR | O_NOCTTY));
        ASSERT_GE(silent.back(), 0);
        ASSERT_TRUE(grantpt(silent.back()) == 0 && unlockpt(silent.back()) == 0);
        sfs::create_symlink(ptsname(silent.back()), inst.ports.path() / port);
    }
    inst.program.write("news.xml", testsupport::NewsFile({testsupport::NewsMessage{}}));
    Process client(inst.Start({inst.program.folder()}));
    // The search logs every unanswered attempt, the first port's first.
    const auto log = [&] {
        return platform::fs::FileExists(inst.program.file("qelLog.txt")) ? inst.program.read("qelLog.txt")
                                                                           : std::string();
    };
    ASSERT_TRUE(WaitFor([&] { return log().find("Location: ") != std::string::npos; }));
    client.Signal(SIGTERM);
    EXPECT_EQ(client.Wait(60s), 0);
    EXPECT_TRUE(platform::fs::FileExists(inst.program.file("Tervio-Client.ini")));
    EXPECT_NE(log().find("COM1"), std::string::npos) << log();
    EXPECT_EQ(log().find("COM2"), std::string::npos) << "the search went on\n" << log();
    for (const int fd : silent) close(fd);
}

// A user file that cannot be read at start (a link that loops here) tells the run none of its values: once it
// can be read again, the exit leaves the household's port and scanner id in it, not the defaults.
TEST(ClientProcess, AUserFileNotReadAtStartKeepsItsValuesAtTheExit) {
    Installation inst;
    const sfs::path user = inst.program.path() / "Tervio-Client.ini";
    sfs::create_symlink(user, user);
    Process client(inst.Start({inst.program.folder()}));
    ASSERT_TRUE(WaitUntilTheClientTakesAHandOver(inst.program.file("Tervio-Client")));
    sfs::remove(user);
    inst.program.write("Tervio-Client.ini",
                       "[SCANNER]\r\nScanner Port=COM7\r\nScanner ID=K358-0\r\n"
                       "[PROGRAM INIT]\r\nDeleted Messages Count=1\r\nDeleted Message0=17\r\n");
    client.Signal(SIGTERM);
    EXPECT_EQ(client.Wait(), 0);

    platform::IniFile written(user.string());
    EXPECT_EQ(written.ReadString("SCANNER", "Scanner Port", ""), "COM7");
    EXPECT_EQ(written.ReadString("SCANNER", "Scanner ID", ""), "K358-0");
    EXPECT_EQ(written.ReadString("PROGRAM INIT", "Deleted Message0", ""), "17");
    EXPECT_NE(inst.program.read("qelLog.txt").find("User settings not read"), std::string::npos);
}

// Shipped settings that name another user file arrived while no client ran (the launcher installed them), and
// an envelope waits: the file they name holds no flag. A start takes the envelope for unsent and logs why. One
// killed before its next save leaves nothing behind; the next ends as the user ends it, with the flag 0 in the
// new user file and the envelope as it was, for the next reading to extend.
TEST(ClientProcess, AStartThatFindsNoSentFlagBesideAnEnvelopeKeepsItUnsentThroughAKillAndTheExit) {
    Installation inst;
    const std::string program = inst.program.file("Tervio-Client");
    const std::string envelope =
        "<dalvek_envelope><body><codes deviceid=\"12AB34CD56EF789A\"><item barcode=\"4001000001\"/></codes></body>"
        "</dalvek_envelope>";
    const std::string household = "[SCANNER]\r\nScanner Port=COM7\r\n[PROGRAM INIT]\r\nXML File was send=0\r\n";
    inst.program.write("qelXMLFile.xml", envelope);
    inst.program.write("Tervio-Client.ini", household);
    inst.program.write("Tervio-Client.dat", "[PROGRAM INIT]\r\nName of Ini File=Benutzer.ini\r\n");
    {
        Process killed(inst.Start({inst.program.folder()}));
        ASSERT_TRUE(WaitUntilTheClientTakesAHandOver(program));
        killed.Signal(SIGKILL);
        EXPECT_EQ(killed.Wait(), -1);
    }
    EXPECT_FALSE(platform::fs::FileExists(inst.program.file("Benutzer.ini")));

    Process client(inst.Start({inst.program.folder()}));
    ASSERT_TRUE(WaitUntilTheClientTakesAHandOver(program));
    client.Signal(SIGTERM);
    EXPECT_EQ(client.Wait(), 0);
    EXPECT_EQ(platform::IniFile(inst.program.file("Benutzer.ini")).ReadString("PROGRAM INIT", "XML File was send", ""),
              "0");
    EXPECT_EQ(inst.program.read("qelXMLFile.xml"), envelope);
    EXPECT_EQ(inst.program.read("Tervio-Client.ini"), household);  // no longer read, nor written
    const std::string log = inst.program.read("qelLog.txt");
    const std::string told = "]Sent flag not found>";
    const std::size_t first = log.find(told);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(told, first + 1), std::string::npos) << "one record for each start\n" << log;
}

TEST(ClientProcess, TheHandOverHoldsTheEndingMutexUntilTheLastCleanUpAndStartsTheLauncher) {
    Installation inst;
    const std::string program = inst.program.file("Tervio-Client");
    platform::AppInstances instances;
    ASSERT_EQ(instances.Claim(program, {program, inst.program.folder()}), platform::AppInstances::Role::First);
    client::CreateInstanceMutex(client::RunningMutexName);
    ASSERT_TRUE(client::InstanceMutex().Owned());
    testsupport::RecordingUi ui;
    client::TClient client(inst.program.folder());
    client.SetUi(&ui);
    client.HandOverToLauncher();
    EXPECT_TRUE(ui.Terminated);

    platform::NamedMutex running, ending;
    ASSERT_TRUE(running.Create(client::RunningMutexName));
    EXPECT_TRUE(running.Owned());
    EXPECT_EQ(ending.OpenAndWait(client::EndingMutexName, 0), platform::NamedMutex::WaitResult::TimedOut);
    ASSERT_TRUE(WaitFor([&] { return platform::fs::FileExists(inst.program.file("launcher.txt")); }));

    client::EndInstance(instances);
    EXPECT_EQ(ending.OpenAndWait(client::EndingMutexName, 0), platform::NamedMutex::WaitResult::NotFound);
    // The client that the launcher starts the moment the mutex is free finds no earlier instance.
    platform::AppInstances next;
    EXPECT_EQ(next.Claim(program, {program, inst.program.folder()}), platform::AppInstances::Role::First);
}
