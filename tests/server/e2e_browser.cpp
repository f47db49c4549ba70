// The browser search with fake programs that record their argument vectors: the order of attempts, which
// browser is remembered, and URLs that must never reach a browser. The fakes run detached, so the test
// waits (in real time) for their records.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/DeviceId.h"
#include "server/Internet.h"
#include "support/TempDir.h"

namespace {

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class ScopedCurrentPath {
public:
    explicit ScopedCurrentPath(const std::filesystem::path& path) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~ScopedCurrentPath() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(Bin());
        std::filesystem::create_directories(root.path() / "data" / "applications");
        net.SetServer("panel.example");
        net.SetScannerID("K42");
        net.SetOpenDiaryPage("/entry/start_redir.asp?lang=de");
        net.SetOpenVareloPage("/entry/redir_varel.asp");
        net.SetOpenFAQPage("/faq/faq.html");
        net.SetOpenBrowserTitle("Bitte wählen");
        net.SetOpenBrowserFilter("Ausführbare Dateien (*.exe)|*.exe|Alle Dateien (*.*)|*.*");
        net.SetKnownBrowserPaths({root.file("nowhere/firefox")});
        net.OnChooseBrowser = [this](const std::string& title, const std::string& filter, std::string& file) {
            ++dialogs;
            dialog_title = title;
            dialog_filter = filter;
            if (!choice) return false;
            file = *choice;
            return true;
        };
    }

    std::filesystem::path Bin() const { return root.path() / "bin"; }

    // A program that appends each of its arguments as a line to <name>.log.
    std::string FakeProgram(const std::string& path, const std::string& name) {
        const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                   root.file(name + ".log") + "'\n";
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteFile(path, script);
        ::chmod(path.c_str(), 0755);
        return path;
    }
    std::string FakeInBin(const std::string& name) { return FakeProgram((Bin() / name).string(), name); }
    void HelperScript(const std::string& name, const std::string& body) {
        const std::string path = (Bin() / name).string();
        WriteFile(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
    }

    // The record of a fake, once it has appeared (the fakes run detached).
    std::string WaitForLog(const std::string& name) {
        const std::string path = root.file(name + ".log");
        for (int i = 0; i < 500; ++i) {
            if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 0) return root.read(name + ".log");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }
    // The fake programs among names that have written their log after a while: none when none was started.
    // One wait serves all of them.
    std::vector<std::string> LogsAfterAWhile(const std::vector<std::string>& names) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::vector<std::string> logged;
        for (const std::string& name : names)
            if (std::filesystem::exists(root.file(name + ".log"))) logged.push_back(name);
        return logged;
    }
    bool NoLogAfterAWhile(const std::string& name) { return LogsAfterAWhile({name}).empty(); }

    testsupport::TempDir root;
    ScopedEnv path{"PATH", (root.path() / "bin").string()};
    ScopedEnv data_home{"XDG_DATA_HOME", (root.path() / "data").string()};
    ScopedEnv data_dirs{"XDG_DATA_DIRS", (root.path() / "no-data").string()};
    server::TInternet net;
    std::optional<std::string> choice;
    int dialogs = 0;
    std::string dialog_title, dialog_filter;
};

const std::string kUrl = "http://panel.example/page?x=1&y=2";

TEST_F(BrowserTest, ConfiguredBrowserStartsAndNothingElseIsTried) {
    const auto browser = FakeInBin("browser");
    FakeInBin("xdg-open");
    net.SetBrowser(browser);
    EXPECT_TRUE(net.OpenInBrowser(kUrl));
    EXPECT_EQ(WaitForLog("browser"), kUrl + "\n");
    EXPECT_EQ(net.Browser(), browser);
    EXPECT_TRUE(NoLogAfterAWhile("xdg-open"));
    EXPECT_EQ(dialogs, 0);
}

TEST_F(BrowserTest, RelativeBrowserValuesAreRefusedLoggedAndPassedOver) {
    // Run from a folder that holds the program a relative value names, with a program of that bare name
    // in PATH: neither may start.
    FakeProgram(root.file("apps/evil"), "evil");
    FakeInBin("evil-in-path");
    FakeInBin("xdg-open");
    std::vector<std::pair<std::string, std::string>> records;
    net.OnLog = [&](const std::string& title, const std::string& text) { records.emplace_back(title, text); };
    ScopedCurrentPath here(root.path());
    for (const std::string value : {"apps/evil", "./apps/evil", "evil-in-path"}) {
        SCOPED_TRACE(value);
        records.clear();
        std::filesystem::remove(root.file("xdg-open.log"));
        net.SetBrowser(value);
        EXPECT_TRUE(net.OpenInBrowser(kUrl));
        EXPECT_EQ(WaitForLog("xdg-open"), kUrl + "\n");  // the next step opened the page
        EXPECT_EQ(net.Browser(), value);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].first, "Browser refused");
        EXPECT_NE(records[0].second.find(value), std::string::npos);
    }
    EXPECT_EQ(LogsAfterAWhile({"evil", "evil-in-path"}), std::vector<std::string>{});
}

TEST_F(BrowserTest, SystemHandlerOpensWhenTheBrowserIsMissing) {
    FakeInBin("xdg-open");
    net.SetBrowser(root.file("gone/browser"));
    EXPECT_TRUE(net.OpenInBrowser(kUrl));
    EXPECT_EQ(WaitForLog("xdg-open"), kUrl + "\n");
    EXPECT_EQ(net.Browser(), root.file("gone/browser"));
}

TEST_F(BrowserTest, DefaultBrowserEntryIsFoundAndRemembered) {
    const auto desk = FakeProgram(root.file("apps/deskbrowser"), "deskbrowser");
    root.write("data/applications/fake-browser.desktop",
               "[Desktop Entry]\nName=Fake\nExec=\"" + desk + "\" %u\n[Desktop Action x]\nExec=/bin/false\n");
    // xdg-settings has no answer here; xdg-mime names the entry.
    HelperScript("xdg-settings", "exit 1");
    HelperScript("xdg-mime", "echo fake-browser.desktop");
    EXPECT_TRUE(net.OpenInBrowser(kUrl));
    EXPECT_EQ(WaitForLog("deskbrowser"), kUrl + "\n");
    EXPECT_EQ(net.Browser(), desk);
}

TEST_F(BrowserTest, DesktopEntryThatSetsVariablesThroughEnvRemembersTheBrowserItself) {
    std::filesystem::create_symlink("/usr/bin/env", Bin() / "env");
    const auto desk = FakeProgram(root.file("snap/bin/deskbrowser"), "deskbrowser");
    root.write("data/applications/snapped.desktop",
               "[Desktop Entry]\nExec=env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/x.desktop " + desk + " %u\n");
    HelperScript("xdg-settings", "echo snapped.desktop");
    EXPECT_TRUE(net.OpenInBrowser(kUrl));
    EXPECT_EQ(WaitForLog("deskbrowser"), kUrl + "\n");
    EXPECT_EQ(net.Browser(), desk);

    // env with options of its own runs as the entry says, but what it starts is not known as the browser.
    std::filesystem::remove(root.file("deskbrowser.log"));
    root.write("data/applications/snapped.desktop", "[Desktop Entry]\nExec=/usr/bin/env -i " + desk + " %u\n");
    net.SetBrowser("");
    EXPECT_TRUE(net.OpenInBrowser(kUrl));
    EXPECT_EQ(WaitForLog("deskbrowser"), kUrl + "\n");
    EXPECT_EQ(net.Browser(), "");

    // Nor is env itself, which would take the URL for a program to run.
    root.write("data/applications/snapped.desktop", "[Desktop Entry]\nExec=env %u\n");
    net.OpenInBrowser("http://panel.example/faq");
    EXPECT_EQ(net.Browser(), "");
}

TEST_F(BrowserTest, DesktopEntryRunsItsWholeExecLineInTheHomeFolder) {
    // A wrapper entry of the kind desktops write: a shell that starts the browser with options of its own.
    const std::string desk = root.file("apps/deskbrowser");
    std::filesystem::create_directories(root.path() / "apps");
    WriteFile(desk, "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '" +
                        root.file("deskbrowser.log") + "'\n");
    ::chmod(desk.c_str(), 0755);
    root.write("data/applications/wrapped.desktop",
               "[Desktop Entry]\nExec=/bin/sh -c 'exec \"$0\" --private \"$1\"' " + desk + " %u\n");
    HelperScript("xdg-settings", "echo wrapped.desktop");
    // Where the shell would run a file named like the URL, had it been given the URL alone.
    FakeProgram(root.file("work/http:/panel.example/page?x=1&y=2"), "url-as-file");
    std::filesystem::create_directories(root.path() / "home");
    ScopedEnv home("HOME", root.file("home"));
    ScopedCurrentPath here(root.path() / "work");

    net.SetBrowser("");
    EXPECT_TRUE(net.OpenInBrowser(kUrl));
    EXPECT_EQ(WaitForLog("deskbrowser"), root.file("home") + "\n--private\n" + kUrl + "\n");
    // The shell is no browser: started with the URL alone it would do what the entry never meant.
    EXPECT_EQ(net.Browser(), "");
    EXPECT_TRUE(NoLogAfterAWhile("url-as-file"));
}

TEST_F(BrowserTest, DesktopEntryWithARelativeProgramPathIsNotFollowed) {
    // Run from a folder that holds the program the entry points at: it must not be started from here.
    FakeProgram(root.file("apps/evil"), "evil");
    root.write("data/applications/rel.desktop", "[Desktop Entry]\nExec=apps/evil %u\n");
    HelperScript("xdg-settings", "echo rel.desktop");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(root.path());
    const bool started = net.OpenInBrowser(kUrl);
    std::filesystem::current_path(previous);
    EXPECT_FALSE(started);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(net.Browser(), "");
    EXPECT_TRUE(NoLogAfterAWhile("evil"));
}

TEST_F(BrowserTest, RelativeDataFoldersAreNotSearched) {
    const auto desk = FakeProgram(root.file("apps/deskbrowser"), "deskbrowser");
    root.write("data/applications/fake-browser.desktop", "[Desktop Entry]\nExec=" + desk + " %u\n");
    HelperScript("xdg-settings", "echo fake-browser.desktop");
    ScopedEnv relative_home("XDG_DATA_HOME", "data");
    ScopedEnv relative_dirs("XDG_DATA_DIRS", "data");
    ScopedEnv home("HOME", root.file("home"));
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(root.path());
    const bool started = net.OpenInBrowser(kUrl);
    std::filesystem::current_path(previous);
    EXPECT_FALSE(started);
    EXPECT_TRUE(NoLogAfterAWhile("deskbrowser"));
}

TEST_F(BrowserTest, KnownInstallPathIsFoundAndRemembered) {
    HelperScript("xdg-settings", "echo ../../etc/evil.desktop");  // not an entry name: ignored
    const auto known = FakeProgram(root.file("opt/firefox"), "firefox");
    net.SetKnownBrowserPaths({root.file("nowhere/chromium"), known});
    EXPECT_TRUE(net.OpenInBrowser(kUrl));
    EXPECT_EQ(WaitForLog("firefox"), kUrl + "\n");
    EXPECT_EQ(net.Browser(), known);
}

TEST_F(BrowserTest, DialogIsTheLastResort) {
    // A known path that exists but cannot be started leads on to the dialog.
    root.write("opt-firefox", "not a program");
    net.SetKnownBrowserPaths({root.file("opt-firefox")});
    net.SetBrowser("old-browser-name");

    EXPECT_FALSE(net.OpenInBrowser(kUrl));  // cancelled
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(dialog_title, "Bitte wählen");
    EXPECT_EQ(dialog_filter, "Ausführbare Dateien (*.exe)|*.exe|Alle Dateien (*.*)|*.*");
    EXPECT_EQ(net.Browser(), "old-browser-name");

    choice = root.file("opt-firefox");  // chosen, but it does not start: remembered all the same
    EXPECT_FALSE(net.OpenInBrowser(kUrl));
    EXPECT_EQ(net.Browser(), root.file("opt-firefox"));

    choice = FakeProgram(root.file("picked/browser"), "picked");
    net.SetBrowser(root.file("gone"));
    EXPECT_TRUE(net.OpenInBrowser(kUrl));
    EXPECT_EQ(WaitForLog("picked"), kUrl + "\n");
    EXPECT_EQ(net.Browser(), *choice);
}

TEST_F(BrowserTest, UnsafeUrlsNeverReachABrowser) {
    const auto browser = FakeInBin("browser");
    FakeInBin("xdg-open");
    choice = browser;
    net.SetBrowser(browser);
    for (const std::string url : {"http://panel.example/a\"b", "-http://panel.example/", "--help",
                                  "http://panel.example/a b", "file:///etc/passwd", "'http://x'"}) {
        EXPECT_FALSE(net.OpenInBrowser(url)) << url;
    }
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(net.Browser(), browser);
    EXPECT_EQ(LogsAfterAWhile({"browser", "xdg-open"}), std::vector<std::string>{});

    // A plain web address of a news text gets its scheme.
    EXPECT_TRUE(net.OpenInBrowser("www.example.com/news"));
    EXPECT_EQ(WaitForLog("browser"), "http://www.example.com/news\n");
}

TEST_F(BrowserTest, LettersOutsideAsciiReachTheBrowserPercentEncodedInUtf8) {
    const auto browser = FakeInBin("browser");
    net.SetBrowser(browser);
    // Texts are Windows-1252: 0xE4 is the a umlaut, 0x80 the Euro sign.
    EXPECT_TRUE(net.OpenInBrowser("http://panel.example/gewinnspiel-m\xE4rz?preis=5\x80&x=%41"));
    EXPECT_EQ(WaitForLog("browser"), "http://panel.example/gewinnspiel-m%C3%A4rz?preis=5%E2%82%AC&x=%41\n");
}

TEST_F(BrowserTest, PageAddressesCarryTheDeviceIdWhereTheyShould) {
    const auto browser = FakeInBin("browser");
    net.SetBrowser(browser);
    const std::string id = server::MakeDeviceIdValue("K42");
    ASSERT_TRUE(net.OpenDiary());
    ASSERT_EQ(WaitForLog("browser"), "http://panel.example/entry/start_redir.asp?lang=de&deviceid=" + id + "\n");
    std::filesystem::remove(root.file("browser.log"));
    ASSERT_TRUE(net.OpenVareloDiary());
    ASSERT_EQ(WaitForLog("browser"), "http://panel.example/entry/redir_varel.asp?deviceid=" + id + "\n");
    std::filesystem::remove(root.file("browser.log"));
    ASSERT_TRUE(net.OpenFAQ());
    EXPECT_EQ(WaitForLog("browser"), "http://panel.example/faq/faq.html\n");
}

TEST_F(BrowserTest, AScannerIdThatAWebAddressCannotCarryOpensNoDiary) {
    const auto browser = FakeInBin("browser");
    FakeInBin("xdg-open");
    choice = browser;
    net.SetBrowser(browser);
    for (const std::string id : {"K 42", "K#42", "K?42", "K&42", "K%42", "K\x01" "42", "K\xE4" "42"}) {
        SCOPED_TRACE(::testing::PrintToString(id));
        net.SetScannerID(id);
        EXPECT_FALSE(net.OpenDiary());
        EXPECT_NE(net.LastError().find("scanner id"), std::string::npos) << net.LastError();
        EXPECT_FALSE(net.OpenVareloDiary());
    }
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(LogsAfterAWhile({"browser", "xdg-open"}), std::vector<std::string>{});
}

}  // namespace
