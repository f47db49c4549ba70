// A launcher killed at any step of its file moves leaves a program folder that still starts a client, and the
// next launcher run completes the installation.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "RecordingLauncherUi.h"
#include "launcher/Launcher.h"
#include "platform/Clock.h"
#include "platform/CodeSignature.h"
#include "platform/FileSystem.h"
#include "support/Signing.h"
#include "support/TempDir.h"

namespace stdfs = std::filesystem;

namespace {

class LauncherKillTest : public testing::Test {
protected:
    // An installed client, and an update that brings a new client, new settings, a plug-in that is also a
    // needed file (so the restore moves it), and plain data. Made once; every run starts from a copy.
    void SetUp() override {
        publisher = std::make_unique<testsupport::SigningKey>(keys.path().string(), "publisher");
        stdfs::create_directories(original.path() / "Backup");
        Put("Tervio-Client", "#!/bin/sh\n# client 1\n", true);
        Put("Tervio-Launcher", "#!/bin/sh\n# launcher\n", true);
        Put("Tervio-Client.dat", "[LAUNCHER INFO]\nNeeded Files=Tervio-Client;Tervio-Client.dat;Loaddll.so\n", true);
        Put("Update/Tervio-Client", "#!/bin/sh\n# client 2\n", true);
        Put("Update/Tervio-Client.dat",
            "[LAUNCHER INFO]\nNeeded Files=Tervio-Client;Tervio-Client.dat;Loaddll.so\n[APPEARANCE]\n", true);
        Put("Update/Loaddll.so", "\x7f" "ELF plug-in 2", true);
        Put("Update/news.xml", "<news/>", false);
    }

    void Put(const std::string& name, const std::string& bytes, bool program) const {
        stdfs::create_directories((original.path() / name).parent_path());
        original.write(name, bytes);
        stdfs::permissions(original.path() / name, program ? stdfs::perms(0755) : stdfs::perms(0644));
        if (program) publisher->Sign(original.file(name));
    }

    void Prepare() const {
        stdfs::remove_all(dir.path());
        stdfs::copy(original.path(), dir.path(), stdfs::copy_options::recursive);
    }

    // One launcher run in this process; the number of client starts.
    int RunLauncher(testsupport::RecordingLauncherUi& ui) const {
        std::vector<testsupport::ClientStart> starts;
        launcher::TLauncher launcher(ui, dir.folder());
        testsupport::RecordStarts(launcher, starts);
        launcher.FormCreate();
        return static_cast<int>(starts.size());
    }

    // A launcher run in a child process that is killed at its n-th file operation. True when it was
    // killed, false when it finished first.
    bool RunKilledAt(int n) const {
        const pid_t child = ::fork();
        if (child == 0) {
            platform::VirtualClock clock;
            platform::ScopedClock scoped(clock);
            int count = 0;
            platform::fs::SetFaultInjector([&count, n](platform::fs::FileOp, const std::string&) {
                if (++count == n) ::kill(::getpid(), SIGKILL);
                return false;
            });
            testsupport::RecordingLauncherUi ui;
            ::_exit(RunLauncher(ui) == 1 ? 0 : 3);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            return false;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        return true;
    }

    testsupport::TempDir keys;
    std::unique_ptr<testsupport::SigningKey> publisher;
    testsupport::TempDir original;
    testsupport::TempDir dir;
};

TEST_F(LauncherKillTest, EveryStepOfTheMovesLeavesAFolderThatStartsAClient) {
    platform::VirtualClock clock;
    platform::ScopedClock scoped(clock);
    int killed = 0;
    for (int n = 1; n < 500; ++n) {
        SCOPED_TRACE("killed at file operation " + std::to_string(n));
        Prepare();
        if (!RunKilledAt(n)) break;
        ++killed;

        testsupport::RecordingLauncherUi ui;
        EXPECT_EQ(RunLauncher(ui), 1);
        EXPECT_TRUE(ui.Warnings.empty());
        // The next run finished what the killed one began.
        EXPECT_EQ(dir.read("Tervio-Client"), "#!/bin/sh\n# client 2\n");
        EXPECT_TRUE(platform::codesign::IsSignedLike(dir.file("Tervio-Client"), dir.file("Tervio-Client")));
        EXPECT_TRUE(platform::codesign::IsSignedLike(dir.file("Loaddll.so"), dir.file("Tervio-Client")));
        EXPECT_TRUE(platform::codesign::IsSignedLike(dir.file("Tervio-Client.dat"), dir.file("Tervio-Client")));
        EXPECT_EQ(dir.read("news.xml"), "<news/>");
        EXPECT_TRUE(stdfs::is_empty(dir.path() / "Update"));
        if (HasFailure()) break;
    }
    // The run has many steps, and each of them was a place to die.
    EXPECT_GT(killed, 10);
}

}  // namespace
