// Program starts by argument vector, the captured helper runs, and the browser helpers' parsing rules.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Browser.h"
#include "platform/Shell.h"
#include "support/TempDir.h"

namespace {

using platform::browser::IsSafeUrl;

// StartProgram takes a program path, an argument list, a working folder and an optional error
// string. It refuses a missing file, a file that cannot be executed, a bare name that is not an
// absolute path, and a working folder that does not exist. The error text names the missing path.
TEST(Shell, StartRefusesWhatCannotBeExecuted) {
    testsupport::TempDir dir;
    dir.write("plain.txt", "not a program");
    std::string error;
    EXPECT_FALSE(platform::StartProgram(dir.file("missing"), {}, {}, &error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    EXPECT_FALSE(platform::StartProgram(dir.file("plain.txt"), {}, {}, &error));
    // StartProgram does no PATH search of its own, so "true" is refused even though FindProgram
    // would resolve it.
    EXPECT_FALSE(platform::StartProgram("true", {}, {}, &error));  // not an absolute path
    EXPECT_FALSE(platform::StartProgram("/bin/true", {}, dir.file("no-such-folder"), &error));
    // The error text is printed only when this check fails, to show why the start was refused.
    EXPECT_TRUE(platform::StartProgram("/bin/true", {}, dir.folder(), &error)) << error;
}

// Each vector element reaches the program as one argument, with no shell in between. printf reuses
// "[%s]" for each one, so "a b" keeps its blank, the quotes stay, "-n" is printed rather than read
// as an option, and "$(x)" is not expanded.
TEST(Shell, CaptureKeepsEveryArgumentAsOne) {
    std::string out;
    ASSERT_TRUE(platform::RunAndCapture("/usr/bin/printf", {"[%s]", "a b", "\"q\"", "-n", "$(x)"}, out));
    EXPECT_EQ(out, "[a b][\"q\"][-n][$(x)]");
    // A non-zero exit status makes RunAndCapture return false.
    EXPECT_FALSE(platform::RunAndCapture("/bin/false", {}, out));
}

// Bare names are searched on PATH and come back as an absolute path. A name that already holds a
// slash comes back as it is. Unknown and empty names give an empty string.
TEST(Shell, FindProgramSearchesPathForBareNames) {
    EXPECT_EQ(platform::FindProgram("sh").front(), '/');
    EXPECT_EQ(platform::FindProgram("/bin/sh"), "/bin/sh");
    EXPECT_EQ(platform::FindProgram("no-such-program-anywhere"), "");
    EXPECT_EQ(platform::FindProgram(""), "");
}

// Only http and https, in any letter case, with a non-empty host, pass. Anything that starts with
// '-' and could be read as a browser option is refused, as is any URL holding a blank, a quote, a
// backquote, a control byte or DEL.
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

// The Exec line of a desktop entry becomes an argument vector with the URL put in place of %u or
// %U. An empty vector means the line is broken or undefined.
TEST(Browser, ExecLinesExpandByTheDesktopEntryRules) {
    using V = std::vector<std::string>;
    // The URL holds '?' and '&' to show that it is inserted as one whole argument and never split
    // or read by a shell.
    const std::string u = "http://panel.example/p?a=1&b=2";
    struct Case {
        const char* exec;
        V expected;
    } cases[] = {
        {"firefox %u", {"firefox", u}},
        {"/usr/bin/firefox-esr --new-window %U", {"/usr/bin/firefox-esr", "--new-window", u}},
        {"  browser   %u  ", {"browser", u}},
        {"browser --url=%u", {"browser", "--url=" + u}},
        // Quoting: double quotes with their four escapes; string escapes are undone first.
        {"\"/opt/My Browser/browser\" %u", {"/opt/My Browser/browser", u}},
        {"\"/opt/a\\\"b/run\" %u", {"/opt/a\"b/run", u}},
        {"\"/opt/with\\sblank/b\" %u", {"/opt/with blank/b", u}},
        {"prog \"a\\\\\\\\b\" \"\\\\$HOME\" \"\\`x\\`\" %u", {"prog", "a\\b", "$HOME", "`x`", u}},
        {"browser \"\" %u", {"browser", "", u}},
        // A shell wrapper keeps its script whole and gets the URL where the entry puts it.
        {"sh -c 'exec \"$0\" --new \"$1\"' dummy %u", {"sh", "-c", "exec \"$0\" --new \"$1\"", "dummy", u}},
        {"sh -c \"firefox \\\"\\$1\\\"\" dummy %u", {"sh", "-c", "firefox \"$1\"", "dummy", u}},
        // Other field codes go; %% is a per cent sign; a line without %u gets the URL at its end.
        {"browser --icon %i --name %c %k %f %F %d %D %n %N %v %m %u", {"browser", "--icon", "--name", u}},
        {"prog 100%% %u", {"prog", "100%", u}},
        {"browser --new-window", {"browser", "--new-window", u}},
        // Broken or undefined lines give nothing.
        {"browser %x", {}},
        {"browser %", {}},
        {"browser \"%u\"", {}},
        {"browser '%u'", {}},
        {"\"unterminated %u", {}},
        {"%f", {}},
        {"", {}},
    };
    // The Exec line is printed on failure, so a failing case can be told apart from the others.
    for (const auto& c : cases) EXPECT_EQ(platform::browser::ExpandExecLine(c.exec, u), c.expected) << c.exec;
}

}  // namespace
