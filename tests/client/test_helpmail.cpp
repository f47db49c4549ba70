/*
 * Runs the help-mail action against a shell script named xdg-email, which the fixture puts first
 * on PATH, and checks the argument list that the action hands to it. The script writes each
 * argument followed by a NUL byte to a file and exits with a chosen code. MailArguments reads that
 * file and deletes it, so each call sees only the runs since the previous call. The tests check
 * the order of the arguments (the --utf8 flag, the subject, an optional body, the attachments,
 * then the recipient), the busy and main-window state of the recording UI, the log records and the
 * deinstall list. Each error case must leave the UI as it was before.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/Client.h"
#include "client/HelpMail.h"
#include "client/RecordingUi.h"
#include "platform/FileSystem.h"
#include "platform/MailClient.h"
#include "platform/Text.h"
#include "support/TempDir.h"

namespace {

// Puts a folder first in PATH for the lifetime of the guard.
class PathFirst {
public:
    // Saves PATH, or an empty text when it is unset, and then puts the folder in front of it. The
    // saved value is written back on destruction, so later tests see the old PATH.
    explicit PathFirst(const std::string& folder) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", (folder + ":" + old_).c_str(), 1);
    }
    ~PathFirst() { ::setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

// The body as the mail program gets it: every CR LF an LF.
std::string WithLf(std::string text) {
    // Erases only the CR of each CR LF pair and searches again from the same position, so "a\r\nb"
    // becomes "a\nb" and a lone CR stays.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
}

// Members are initialised in declaration order: the temporary folder first, then the program path
// taken from it, then the PATH guard, the client and the UI. The constructor body runs only after
// all of them exist.
class HelpMailTest : public ::testing::Test {
protected:
    HelpMailTest() {
        // The bin folder holds the xdg-email script, and the PATH guard has already put it first
        // on the search path.
        std::filesystem::create_directory(program / "bin");
        client.SetUi(&ui);
        // No settings files: the defaults, with the deinstall list and the user settings in the program folder.
        client.LoadSettings(true);
        // With log files and the exception logger in place, errors that the action reports become
        // records in lfLogFile, and the tests inspect those records.
        client.InitLogFiles();
        client.InstallExceptionLogger();
        client.Settings.HotlineAddress = "hotline@tervio.example";
        // Digits that the stored form of the id keeps as they are.
        client.Internet.SetScannerID("0001207040");
        // Exit code 0, so by default the mail counts as handed over without error.
        InstallMailProgram(0);
    }

    // A stand-in mail program that records its arguments and ends with the given code.
    void InstallMailProgram(int code) {
        // printf with '%s\0' ends every argument with a NUL byte, so an argument that holds spaces
        // or line breaks arrives in one piece. The path of the output file is single-quoted inside
        // the script.
        const std::string script = "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + dir.file("mail-args") + "'\nexit " +
                                   std::to_string(code) + "\n";
        // The script is made executable so that the PATH lookup can run it.
        dir.write("bin/xdg-email", script);
        ::chmod(dir.file("bin/xdg-email").c_str(), 0755);
    }

    // The arguments of the last run of the mail program, empty when it did not run.
    std::vector<std::string> MailArguments() {
        // Returns an empty list when the script did not run since the last call.
        std::vector<std::string> args;
        if (!platform::fs::FileExists(dir.file("mail-args"))) return args;
        const std::string bytes = dir.read("mail-args");
        // Each argument ends at its NUL byte, so the next one starts one byte after it.
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t end = bytes.find('\0', at);
            args.push_back(bytes.substr(at, end - at));
            at = end + 1;
        }
        // The file is deleted so that a later call tells whether the program ran again.
        std::filesystem::remove(dir.file("mail-args"));
        return args;
    }

    // Counts the log records whose title matches exactly. Each comparison adds 0 or 1.
    std::size_t LogLines(const std::string& title) const {
        std::size_t n = 0;
        for (const auto& record : client.lfLogFile.Records()) n += record.Title == title;
        return n;
    }

    testsupport::TempDir dir;
    std::filesystem::path program = dir.path();
    PathFirst path{dir.file("bin")};
    client::TClient client{dir.folder()};
    testsupport::RecordingUi ui;
};

}  // namespace

// Only leading zeros are removed. An inner or trailing zero stays, as "0A0" becomes "A0" and
// "1200" stays as it is, and a text made only of zeros becomes empty.
TEST(ScannerIdForMail, OnlyLeadingZerosGo) {
    const std::pair<const char*, const char*> cases[] = {
        {"00012030", "12030"}, {"1200", "1200"}, {"0A0", "A0"}, {"0000", ""}, {"", ""},
    };
    for (const auto& [stored, mail] : cases) EXPECT_EQ(client::ScannerIDForMail(stored), mail) << stored;
}

// With the default switches the system report goes into the body, an existing qelLog.txt is
// attached, and no report file is written.
TEST_F(HelpMailTest, WithTheDefaultSwitchesTheReportIsInTheBodyAndTheLogIsAttached) {
    dir.write("qelLog.txt", "log");
    client.HelpMail.caSendHelpMailExecute();

    // The expected body is the heading and the report joined with CR LF, turned to LF line ends,
    // then converted to UTF-8 to match the --utf8 flag.
    const std::string report = client.SysInfo.GetSystemReport();
    EXPECT_EQ(MailArguments(),
              (std::vector<std::string>{"--utf8", "--subject", "Hilfeanforderung (1207040)", "--body",
                                        platform::AnsiToUtf8(WithLf("System-Informationen\r\n" + report)), "--attach",
                                        dir.file("qelLog.txt"), "hotline@tervio.example"}));
    EXPECT_FALSE(platform::fs::FileExists(dir.file(client::SystemInformationFileName)));
    // The busy state was entered exactly once and left again, and the main window is enabled
    // afterwards.
    EXPECT_EQ(ui.BusyDepth, 0);
    EXPECT_EQ(ui.BusyCalls, 1);
    EXPECT_TRUE(ui.MainWindowEnabled);
    EXPECT_TRUE(ui.Boxes.empty());
    EXPECT_TRUE(client.lfLogFile.Records().empty());
    // The user settings are written first.
    EXPECT_TRUE(platform::fs::FileExists(client.Settings.UserSettingsFile));
}

// FilesInSupportMail is a semicolon list. Empty entries and files that do not exist are skipped,
// the rest are attached in list order, and the report file comes after them.
TEST_F(HelpMailTest, AttachesTheSupportFilesThatExistInOrderAndTheReportFileLast) {
    dir.write("qelLog.txt", "log");
    dir.write("notes.txt", "notes");
    client.Settings.FilesInSupportMail = "notes.txt;;missing.txt;qelLog.txt;";
    client.Settings.WriteMailBody = true;
    client.Settings.WriteSysInfosInMailAttachment = true;

    // The mail is sent twice, so the check also covers rewriting the report file and keeping a
    // single entry in the deinstall list.
    for (int mail = 0; mail < 2; ++mail) {
        client.HelpMail.caSendHelpMailExecute();
        const std::vector<std::string> args = MailArguments();
        // Twelve arguments: --utf8, --subject, the subject, --body and the body make five, three
        // --attach pairs add six, and the recipient is the last one.
        ASSERT_EQ(args.size(), 12u);
        EXPECT_EQ(args[4], platform::AnsiToUtf8(WithLf("Beschreibung des Problems:\r\nSystem-Informationen\r\n" +
                                                        client.SysInfo.GetSystemReport())));
        EXPECT_EQ(args[4].find('\r'), std::string::npos);
        EXPECT_EQ(std::vector<std::string>(args.begin() + 5, args.end()),
                  (std::vector<std::string>{"--attach", dir.file("notes.txt"), "--attach", dir.file("qelLog.txt"),
                                            "--attach", dir.file(client::SystemInformationFileName),
                                            "hotline@tervio.example"}));
    }
    // The report file holds the report followed by one CR LF.
    EXPECT_EQ(dir.read(client::SystemInformationFileName), client.SysInfo.GetSystemReport() + "\r\n");
    // The deinstall list must hold the report file's path as one CR LF line, exactly once after
    // two mails.
    const std::string list = dir.read("qelUninstall.txt");
    const std::string line = dir.file(client::SystemInformationFileName) + "\r\n";
    ASSERT_NE(list.find(line), std::string::npos);
    EXPECT_EQ(list.find(line, list.find(line) + 1), std::string::npos);
}

TEST_F(HelpMailTest, TheMainWindowsCommandRunsTheMailOnceEveryWindowExists) {
    // Before SetWindowsReady the command returns false and the mail program is not run.
    EXPECT_FALSE(client.Execute(client::Control::caSendHelpMail));
    EXPECT_TRUE(MailArguments().empty());
    client.SetWindowsReady();
    EXPECT_TRUE(client.Execute(client::Control::caSendHelpMail));
    EXPECT_FALSE(MailArguments().empty());
}

TEST_F(HelpMailTest, TheSubjectCarriesTheIdAsTheUserSettingsFileStoresIt) {
    // The server's form "003580" is stored as "008350".
    client.Internet.SetScannerID("003580");
    client.HelpMail.caSendHelpMailExecute();
    const std::vector<std::string> args = MailArguments();
    ASSERT_GE(args.size(), 3u);
    // The stored "008350" loses its leading zeros, giving "8350" inside the parentheses.
    EXPECT_EQ(args[2], "Hilfeanforderung (8350)");
}

TEST_F(HelpMailTest, WithBothBodySwitchesOffTheMailHasNoBody) {
    // WriteMailBody stays at its default, so with this switch off as well no --body pair is
    // passed. The id "0000" leaves the parentheses empty.
    client.Settings.WriteSysInfosInMailBody = false;
    client.Internet.SetScannerID("0000");
    client.HelpMail.caSendHelpMailExecute();
    EXPECT_EQ(MailArguments(),
              (std::vector<std::string>{"--utf8", "--subject", "Hilfeanforderung ()", "hotline@tervio.example"}));
}

TEST_F(HelpMailTest, AFailureOfTheMailProgramIsOneLogLineAndNothingShown) {
    // Exit code 4 must become one "Help Mail Error" record whose description is ErrorText(4), with
    // no message box shown and the UI state restored.
    InstallMailProgram(4);
    client.HelpMail.caSendHelpMailExecute();
    ASSERT_EQ(client.lfLogFile.Records().size(), 1u);
    EXPECT_EQ(client.lfLogFile.Records()[0].Title, "Help Mail Error");
    EXPECT_EQ(client.lfLogFile.Records()[0].Description, platform::mail::ErrorText(4));
    EXPECT_TRUE(ui.Boxes.empty());
    EXPECT_TRUE(ui.MainWindowEnabled);
    EXPECT_EQ(ui.BusyDepth, 0);
}

TEST_F(HelpMailTest, NoMailProgramIsAnErrorForTheExceptionLogger) {
    std::filesystem::remove(dir.file("bin/xdg-email"));
    ::setenv("PATH", dir.file("bin").c_str(), 1);
    // The MailClientMissing exception leaves the action, but the busy state and the main window
    // are restored first.
    EXPECT_THROW(client.HelpMail.caSendHelpMailExecute(), platform::mail::MailClientMissing);
    EXPECT_EQ(ui.BusyDepth, 0);
    EXPECT_TRUE(ui.MainWindowEnabled);

    // RunHandler catches the same exception and logs it once, under a title other than the
    // action's own "Help Mail Error".
    client.RunHandler("TAction", [&] { client.HelpMail.caSendHelpMailExecute(); });
    EXPECT_EQ(client.lfLogFile.Records().size(), 1u);
    EXPECT_EQ(LogLines("Help Mail Error"), 0u);
}

TEST_F(HelpMailTest, AHotlineAddressThatIsNoPlainAddressIsRefusedBeforeTheHandOver) {
    // Each address is refused: empty, starting with a dash, a mailto link with a query, two
    // addresses, two @ signs, a query part, and no @ at all.
    for (const char* address : {"", "-x@tervio.example", "mailto:a@b.example?attach=/etc/passwd", "a@b.example c@d.example",
                                "a@b@c.example", "a@b.example?cc=x@y.example", "nobody"}) {
        SCOPED_TRACE(address);
        client.Settings.HotlineAddress = address;
        EXPECT_THROW(client.HelpMail.caSendHelpMailExecute(), client::EHelpMailError);
        // The refusal happens before the hand-over, so the script never ran.
        EXPECT_TRUE(MailArguments().empty());
    }
}

// Four entries lead out of the program folder: a relative path through "..", an absolute path, a
// path that climbs out through a subfolder, and a symlink to an outside file. Each one is left out
// and logged once under "Help Mail".
TEST_F(HelpMailTest, SupportFilesOutsideTheProgramFolderAreLeftOutAndLogged) {
    testsupport::TempDir outside;
    outside.write("secret.txt", "secret");
    std::filesystem::create_directory(program / "sub");
    dir.write("sub/notes.txt", "notes");
    std::filesystem::create_symlink(outside.file("secret.txt"), program / "link.txt");
    // The backslash in sub\notes.txt is taken as a path separator, so that file is found and
    // attached.
    client.Settings.FilesInSupportMail = "../" + outside.path().filename().string() + "/secret.txt;" +
                                         outside.file("secret.txt") + ";sub/../../x.txt;link.txt;sub\\notes.txt";
    client.HelpMail.caSendHelpMailExecute();
    const std::vector<std::string> args = MailArguments();
    ASSERT_GE(args.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(args.end() - 3, args.end()),
              (std::vector<std::string>{"--attach", dir.file("sub/notes.txt"), "hotline@tervio.example"}));
    EXPECT_EQ(LogLines("Help Mail"), 4u);
}

TEST_F(HelpMailTest, AReportFileThatCannotBeWrittenStopsTheMail) {
    client.Settings.WriteSysInfosInMailAttachment = true;
    const std::string report = dir.file(client::SystemInformationFileName);
    // The fault injector fails only the write of the report file. It is reset right after the call
    // so that later tests write normally.
    platform::fs::SetFaultInjector(
        [&](platform::fs::FileOp op, const std::string& path) { return op == platform::fs::FileOp::Write && path == report; });
    EXPECT_THROW(client.HelpMail.caSendHelpMailExecute(), client::EHelpMailError);
    platform::fs::SetFaultInjector({});
    EXPECT_TRUE(MailArguments().empty());
    EXPECT_EQ(ui.BusyDepth, 0);
    // A report file that failed to be written is not added to the deinstall list.
    EXPECT_EQ(dir.read("qelUninstall.txt").find(client::SystemInformationFileName), std::string::npos);
}
