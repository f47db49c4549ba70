// A client killed at any step of an update leaves a program folder from which the launcher still starts a
// client, and which is signed as before.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "RecordingLauncherUi.h"
#include "client/UpdateRig.h"
#include "launcher/Launcher.h"
#include "platform/CodeSignature.h"
#include "platform/FileSystem.h"

namespace stdfs = std::filesystem;

namespace {

class ClientKilledDuringUpdate : public testsupport::UpdateRig {};

TEST_F(ClientKilledDuringUpdate, TheLauncherStillStartsASignedClient) {
    const std::string oldClient = program.read("Tervio-Client");
    const std::string newClient = "\x7f" "ELF the new client";
    Offer("Tervio-Client", {{"Tervio-Client", newClient}, Signed("Tervio-Client", newClient)});
    const std::string newDat = ShippedSettings() + "Timed Statusbar=0\r\n";
    Offer("Tervio-Client.dat", {{"Tervio-Client.dat", newDat}, Signed("Tervio-Client.dat", newDat)});
    OfferFile("news.xml", "<news/>");
    program.write("Tervio-Launcher", "\x7f" "ELF the launcher");
    publisher->Sign(program.file("Tervio-Launcher"));
    testsupport::TempDir before;
    stdfs::copy(program.path(), before.path(), stdfs::copy_options::recursive | stdfs::copy_options::overwrite_existing);

    int killed = 0;
    for (int n = 1; n < 1000; ++n) {
        SCOPED_TRACE("client killed at file operation " + std::to_string(n));
        stdfs::remove_all(program.path());
        stdfs::copy(before.path(), program.path(), stdfs::copy_options::recursive);
        const pid_t child = ::fork();
        if (child == 0) {
            int count = 0;
            platform::fs::SetFaultInjector([&count, n](platform::fs::FileOp, const std::string&) {
                if (++count == n) ::kill(::getpid(), SIGKILL);
                return false;
            });
            CheckBoth();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        const bool wasKilled = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!wasKilled) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            break;
        }
        ++killed;

        testsupport::RecordingLauncherUi launcherUi;
        std::vector<testsupport::ClientStart> starts;
        launcher::TLauncher launcher(launcherUi, program.folder());
        testsupport::RecordStarts(launcher, starts);
        launcher.FormCreate();
        EXPECT_EQ(starts.size(), 1u);
        EXPECT_TRUE(launcherUi.Warnings.empty());
        const std::string installed = program.read("Tervio-Client");
        EXPECT_TRUE(installed == oldClient || installed == newClient);
        EXPECT_TRUE(platform::codesign::IsSignedLike(program.file("Tervio-Client"), program.file("Tervio-Client")));
        EXPECT_TRUE(platform::codesign::IsSignedLike(program.file("Tervio-Client.dat"), program.file("Tervio-Client")) ||
                    program.read("Tervio-Client.dat") == before.read("Tervio-Client.dat"));
        if (HasFailure()) break;
    }
    // The update has many steps, and each of them was a place to die.
    EXPECT_GT(killed, 10);
}

}  // namespace
