// Program starts by argument vector, the captured helper runs, and the browser helpers' parsing rules.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Browser.h"
#include "platform/Shell.h"
#include "support/TempDir.h"

namespace {

using platform::browser::IsSafeUrl;
using platform::browser::SplitExecLine;

TEST(Shell, StartRefusesWhatCannotBeExecuted) {
    testsupport::TempDir dir;
    dir.write("plain.txt", "not a program");
    std::string error;
    EXPECT_FALSE(platform::StartProgram(dir.file("missing"), {}, {}, &error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    EXPECT_FALSE(platform::StartProgram(dir.file("plain.txt"), {}, {}, &error));
    EXPECT_FALSE(platform::StartProgram("true", {}, {}, &error));  // not an absolute path
    EXPECT_FALSE(platform::StartProgram("/bin/true", {}, dir.file("no-such-folder"), &error));
    EXPECT_TRUE(platform::StartProgram("/bin/true", {}, dir.folder(), &error)) << error;
}

TEST(Shell, CaptureKeepsEveryArgumentAsOne) {
    std::string out;
    ASSERT_TRUE(platform::RunAndCapture("/usr/bin/printf", {"[%s]", "a b", "\"q\"", "-n", "$(x)"}, out));
    EXPECT_EQ(out, "[a b][\"q\"][-n][$(x)]");
    EXPECT_FALSE(platform::RunAndCapture("/bin/false", {}, out));
}

TEST(Shell, FindProgramSearchesPathForBareNames) {
    EXPECT_EQ(platform::FindProgram("sh").front(), '/');
    EXPECT_EQ(platform::FindProgram("/bin/sh"), "/bin/sh");
    EXPECT_EQ(platform::FindProgram("no-such-program-anywhere"), "");
    EXPECT_EQ(platform::FindProgram(""), "");
}

TEST(Browser, SafeUrls) {
    struct Case {
        const char* url;
        bool safe;
    } cases[] = {
        {"http://panel.example/entry/start_redir.asp?deviceid=K1123456", true},
        {"HTTPS://panel.example/", true},
        {"http://127.0.0.1:8080/faq/faq.html", true},
        {"ftp://panel.example/", false},
        {"www.example.com", false},
        {"-http://x", false},
        {"--new-window", false},
        {"http://", false},
        {"http:///path", false},
        {"http://a b", false},
        {"http://a\"b", false},
        {"http://a'b", false},
        {"http://a`b", false},
        {"http://a\tb", false},
        {"http://a\nb", false},
        {"http://a\x7f", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSafeUrl(c.url), c.safe) << c.url;
}

TEST(Browser, ExecLineWords) {
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitExecLine("firefox %u"), V{"firefox"});
    EXPECT_EQ(SplitExecLine("/usr/bin/firefox-esr --new-window %U"), (V{"/usr/bin/firefox-esr", "--new-window"}));
    EXPECT_EQ(SplitExecLine("\"/opt/My Browser/browser\" %u"), V{"/opt/My Browser/browser"});
    EXPECT_EQ(SplitExecLine("\"/opt/a\\\"b/run\""), V{"/opt/a\"b/run"});
    EXPECT_EQ(SplitExecLine("prog 100%%"), (V{"prog", "100%"}));
    EXPECT_EQ(SplitExecLine("\"unterminated"), V{});
    EXPECT_EQ(SplitExecLine(""), V{});
}

}  // namespace
