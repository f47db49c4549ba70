/*
 * Exercises IniFile, which reads and writes sectioned key=value files, and IniSnapshot, which
 * reads a file once and answers later lookups from that copy. Section and key lookups ignore
 * letter case, and the first match wins. Writes rewrite only the affected line or append one, and
 * they refuse any section, key or value that would not read back as written. Failures are reported
 * through LastError or ReadError, naming the file. The fs fault injector makes reads, examines or
 * writes fail on demand.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "support/TempDir.h"

using namespace platform;

namespace {

using namespace std::string_literals;

// The sample mixes a comment, a key before any section, a second section with the same name in
// other case, a line without "=", a repeated key and a NUL byte inside a value, all with CRLF line
// ends.
const std::string Sample =
    "; shipped settings\r\n"
    "orphan=before any section\r\n"
    "[PROGRAM INIT]\r\n"
    "Server = panel.example.org \r\n"
    "Quoted=\"  with blanks  \"\r\n"
    "Single='x'\r\n"
    "Unbalanced=\"x'\r\n"
    "Only quote=\"\r\n"
    "Equals=a=b\r\n"
    "Empty=\r\n"
    "line without equals sign\r\n"
    "Dec=-42\r\n"
    "Plus=+7\r\n"
    "Hex=0x1F\r\n"
    "HexUpper=0XfF\r\n"
    "Dollar=$ff\r\n"
    "AllBits=$FFFFFFFF\r\n"
    "HexTooBig=$100000000\r\n"
    "BadHex=0xZZ\r\n"
    "Bare0x=0x\r\n"
    "Trailing=12abc\r\n"
    "Word=true\r\n"
    "Two=2\r\n"
    "Zero=0\r\n"
    "TooBig=2147483648\r\n"
    "MinInt=-2147483648\r\n"
    "QuotedInt='12'\r\n"
    "Nul=ab\0cd\r\n"
    "\r\n"
    "[program init]\r\n"
    "Server=second section of the same name\r\n"
    "[Scanner Parameter]\r\n"
    "2=1\r\n"
    "x=5\r\n"
    "7=\r\n"
    "12=0x0C\r\n"
    "2=duplicate\r\n"s;  // the suffix keeps the NUL byte

}  // namespace

TEST(IniFile, ReadingFollowsTheProfileRules) {
    testsupport::TempDir dir;
    // Without the s suffix the literal would stop at the NUL, so this checks that the byte really
    // reaches the file.
    ASSERT_NE(Sample.find("Nul=ab"s + '\0'), std::string::npos);
    dir.write("a.ini", Sample);
    IniFile ini(dir.file("a.ini"));
    const std::string s = "PROGRAM INIT";

    struct Text {
        const char* key;
        const char* expected;
    };
    // A value first loses its surrounding blanks, then one matching pair of quotes, which keeps
    // any blanks inside them; an unbalanced or lone quote stays. The value is everything after the
    // first "=", and it ends at the NUL, giving "ab". Server comes from the first PROGRAM INIT
    // section, not the second.
    const Text texts[] = {{"server", "panel.example.org"}, {"Quoted", "  with blanks  "}, {"Single", "x"},
                          {"Unbalanced", "\"x'"},          {"Only quote", "\""},             {"Equals", "a=b"},
                          {"Empty", ""},                   {"Nul", "ab"},                    {"Missing", "default"},
                          {"line without equals sign", "default"}};
    for (const Text& t : texts) EXPECT_EQ(ini.ReadString(s, t.key, "default"), t.expected) << t.key;
    EXPECT_EQ(ini.ReadString("No Section", "Server", "d"), "d");
    // The key before any section belongs to no section, not even the one named by an empty string.
    EXPECT_EQ(ini.ReadString("", "orphan", "d"), "d");

    struct Integer {
        const char* key;
        int expected;
    };
    // Decimal takes a sign, and hex takes 0x, 0X or $. Hex is read as 32 bits, so $FFFFFFFF is -1,
    // but nine digits fall back to the default. Trailing text, a word, an empty value or a decimal
    // beyond int all give the default, while INT_MIN itself reads. Quotes are stripped first, so
    // '12' is 12.
    const Integer integers[] = {{"Dec", -42},       {"Plus", 7},     {"Hex", 31},       {"HexUpper", 255},
                                {"Dollar", 255},    {"AllBits", -1}, {"HexTooBig", 99}, {"BadHex", 99},
                                {"Bare0x", 99},     {"Trailing", 99}, {"Word", 99},     {"Empty", 99},
                                {"TooBig", 99},     {"MinInt", -2147483647 - 1},        {"QuotedInt", 12},
                                {"Missing", 99}};
    for (const Integer& i : integers) EXPECT_EQ(ini.ReadInteger(s, i.key, 99), i.expected) << i.key;

    // ReadBool is true for any nonzero number and false for zero. A value that is no number, such
    // as "true", returns whatever default was given.
    EXPECT_TRUE(ini.ReadBool(s, "Two", false));
    EXPECT_FALSE(ini.ReadBool(s, "Zero", true));
    EXPECT_TRUE(ini.ReadBool(s, "Word", true));
    EXPECT_FALSE(ini.ReadBool(s, "Word", false));
    EXPECT_FALSE(ini.ReadBool(s, "Missing", false));

    // Keys come in file order, each once, so the second "2" is not listed again.
    EXPECT_EQ(ini.ReadSection("scanner parameter"), (std::vector<std::string>{"2", "x", "7", "12"}));
    // A section name repeated in other case is listed once, in its first spelling.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"PROGRAM INIT", "Scanner Parameter"}));
    EXPECT_TRUE(ini.SectionExists("Scanner PARAMETER"));
    EXPECT_FALSE(ini.SectionExists("VERSION"));
    // A key with an empty value still counts as existing.
    EXPECT_TRUE(ini.ValueExists(s, "EMPTY"));
    EXPECT_FALSE(ini.ValueExists(s, "orphan"));
}

TEST(IniFile, ASnapshotReadsAsTheFileDidWhenItWasTaken) {
    testsupport::TempDir dir;
    dir.write("a.ini", Sample);
    IniFile ini(dir.file("a.ini"));
    // The snapshot is taken once here. Every read from it must then match the live IniFile for
    // each section and key tried, missing ones included.
    const IniSnapshot snapshot(dir.file("a.ini"));
    EXPECT_EQ(snapshot.FileName(), dir.file("a.ini"));
    // Every key of the sample, under both section spellings, and some that are missing.
    for (const char* section : {"PROGRAM INIT", "program init", "Scanner Parameter", "No Section", ""}) {
        for (const char* key : {"server", "Quoted", "Single", "Unbalanced", "Only quote", "Equals", "Empty", "Nul",
                                "Dec", "Plus", "Hex", "HexUpper", "Dollar", "AllBits", "HexTooBig", "BadHex",
                                "Bare0x", "Trailing", "Word", "Two", "Zero", "TooBig", "MinInt", "QuotedInt", "2",
                                "x", "7", "12", "orphan", "Missing", "line without equals sign"}) {
            EXPECT_EQ(snapshot.ReadString(section, key, "d"), ini.ReadString(section, key, "d")) << section << key;
            EXPECT_EQ(snapshot.ReadInteger(section, key, 99), ini.ReadInteger(section, key, 99)) << section << key;
            EXPECT_EQ(snapshot.ReadBool(section, key, true), ini.ReadBool(section, key, true)) << section << key;
            EXPECT_EQ(snapshot.ReadBool(section, key, false), ini.ReadBool(section, key, false)) << section << key;
        }
    }
    // Later writes are the file's, not the snapshot's.
    ASSERT_TRUE(ini.WriteString("PROGRAM INIT", "Server", "changed"));
    EXPECT_EQ(snapshot.ReadString("PROGRAM INIT", "Server", "d"), "panel.example.org");
    // A fresh snapshot of the same file does see the write.
    EXPECT_EQ(IniSnapshot(dir.file("a.ini")).ReadString("PROGRAM INIT", "Server", "d"), "changed");
    EXPECT_EQ(snapshot.ReadError(), "");
    // A missing file gives every default; so does one that cannot be read, or cannot even be looked at, and
    // says why.
    const IniSnapshot missing(dir.file("missing.ini"));
    EXPECT_EQ(missing.ReadString("PROGRAM INIT", "Server", "d"), "d");
    EXPECT_EQ(missing.ReadInteger("PROGRAM INIT", "Dec", 5), 5);
    EXPECT_TRUE(missing.ReadBool("PROGRAM INIT", "Zero", true));
    // A file that is simply absent is no error, so ReadError stays empty.
    EXPECT_EQ(missing.ReadError(), "");
    for (const bool lookFails : {false, true}) {
        // Every Read fails, and on the second pass every Examine too. The injector is reset right
        // after the snapshot is built, because the snapshot reads the file only then.
        fs::SetFaultInjector([lookFails](fs::FileOp op, const std::string&) {
            return op == fs::FileOp::Read || (lookFails && op == fs::FileOp::Examine);
        });
        const IniSnapshot unread(dir.file("a.ini"));
        fs::SetFaultInjector({});
        EXPECT_EQ(unread.ReadString("PROGRAM INIT", "Server", "d"), "d");
        EXPECT_NE(unread.ReadError().find("a.ini"), std::string::npos);
    }
}

TEST(IniFile, LongValuesAreCutAndGarbleNeverFails) {
    testsupport::TempDir dir;
    dir.write("long.ini", "[S]\nK=" + std::string(5000, 'v') + "\n");
    // Values are cut to 2047 characters.
    EXPECT_EQ(IniFile(dir.file("long.ini")).ReadString("S", "K", "").size(), 2047u);

    std::string junk;
    // Mixed bytes and a line of 100000 "[" surround valid lines. The reader must still find K, and
    // ReadSections only has to return.
    for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919) % 256);
    dir.write("junk.ini", junk + "\n[S]\r\nK=v\r\n" + std::string(100000, '[') + "\n" + junk);
    IniFile garbled(dir.file("junk.ini"));
    EXPECT_EQ(garbled.ReadString("S", "K", ""), "v");
    EXPECT_EQ(garbled.ReadInteger("S", "nothing", 5), 5);
    garbled.ReadSections();

    IniFile missing(dir.file("missing.ini"));
    EXPECT_EQ(missing.ReadString("S", "K", "d"), "d");
    // A missing file reads as empty, with no keys and no sections.
    EXPECT_TRUE(missing.ReadSection("S").empty());
    EXPECT_FALSE(missing.SectionExists("S"));
}

TEST(IniFile, WritesChangeOnlyTheirLine) {
    testsupport::TempDir dir;
    // The file mixes CRLF and LF ends, a comment, a line with no "=" and a last line with no line
    // end.
    const std::string before =
        "; comment kept\n"
        "[SCANNER]\r\n"
        "Scanner Port = COM1\r\n"
        "  odd line, no equals  \n"
        "Scanner Volume=3\n"
        "\r\n"
        "[VERSION]\r\n"
        "Version=1.0";  // last line without a line end
    dir.write("user.ini", before);
    IniFile ini(dir.file("user.ini"));

    struct Step {
        const char* section;
        const char* key;
        const char* value;
        const char* expected;  // the file after the write
    };
    // Each write is checked against the whole file. A changed key keeps its line's text up to the
    // "=", blank included, and keeps its line end. A new key goes after the section's last key
    // line, before the blank line, and ends in CRLF. A last line without an end gets CRLF first. A
    // new section goes at the end of the file.
    const Step steps[] = {
        {"scanner", "SCANNER PORT", "COM3",
         "; comment kept\n[SCANNER]\r\nScanner Port =COM3\r\n  odd line, no equals  \nScanner Volume=3\n\r\n"
         "[VERSION]\r\nVersion=1.0"},
        {"SCANNER", "Scanner ID", "ABC",
         "; comment kept\n[SCANNER]\r\nScanner Port =COM3\r\n  odd line, no equals  \nScanner Volume=3\n"
         "Scanner ID=ABC\r\n\r\n[VERSION]\r\nVersion=1.0"},
        {"VERSION", "Build", "7",
         "; comment kept\n[SCANNER]\r\nScanner Port =COM3\r\n  odd line, no equals  \nScanner Volume=3\n"
         "Scanner ID=ABC\r\n\r\n[VERSION]\r\nVersion=1.0\r\nBuild=7\r\n"},
        {"APPEARANCE", "Form Top", "90",
         "; comment kept\n[SCANNER]\r\nScanner Port =COM3\r\n  odd line, no equals  \nScanner Volume=3\n"
         "Scanner ID=ABC\r\n\r\n[VERSION]\r\nVersion=1.0\r\nBuild=7\r\n[APPEARANCE]\r\nForm Top=90\r\n"},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(ini.WriteString(step.section, step.key, step.value)) << ini.LastError();
        EXPECT_EQ(dir.read("user.ini"), step.expected) << step.key;
    }
    EXPECT_EQ(ini.ReadString("Scanner", "scanner port", ""), "COM3");
    // The same writes in one rewrite give the same bytes.
    dir.write("batch.ini", before);
    IniFile batch(dir.file("batch.ini"));
    std::vector<platform::IniEntry> entries;
    for (const Step& step : steps) entries.push_back({step.section, step.key, step.value});
    // The batch sets the port a second time; the later entry wins, so COM3 becomes COM5 in the
    // expected bytes.
    entries.push_back({"scanner", "scanner port", "COM5"});
    ASSERT_TRUE(batch.WriteStrings(entries)) << batch.LastError();
    // std::end(steps)[-1] is the last step, whose expected text is the file after all four writes.
    std::string last = std::end(steps)[-1].expected;
    EXPECT_EQ(dir.read("batch.ini"), last.replace(last.find("COM3"), 4, "COM5"));

    ASSERT_TRUE(ini.WriteBool("APPEARANCE", "News on Startup", true));
    ASSERT_TRUE(ini.WriteBool("APPEARANCE", "Timed", false));
    ASSERT_TRUE(ini.WriteInteger("APPEARANCE", "Form Left", -120));
    // Bools are written as 1 and 0 and integers in decimal, each appended in call order.
    EXPECT_NE(dir.read("user.ini").find("News on Startup=1\r\nTimed=0\r\nForm Left=-120\r\n"), std::string::npos);
    EXPECT_EQ(ini.ReadInteger("appearance", "form left", 0), -120);

    // Windows-1252 names and values pass as they are.
    ASSERT_TRUE(ini.WriteString("PROGRAM INIT", Ansi("Größe"), Ansi("Übergröße")));
    // Case folding pairs Ö with ö but does not turn ß into SS, so only the spelling with ß finds
    // the key.
    EXPECT_EQ(ini.ReadString("program init", Ansi("GRÖSSE"), "?"), "?");
    EXPECT_EQ(ini.ReadString("program init", Ansi("GRÖßE"), "?"), Ansi("Übergröße"));
}

TEST(IniFile, ALastLineEndingInALoneCarriageReturnIsCompletedNotDoubled) {
    // A lone CR at the end is completed to CRLF before the new line, a missing end gets CRLF, and
    // an LF end is kept as it is. The appended line always ends in CRLF.
    struct Case {
        std::string before;
        const char* section;
        std::string after;
    } cases[] = {
        {"[S]\r\nK=1\r", "S", "[S]\r\nK=1\r\nNew=2\r\n"},
        {"[S]\r\nK=1\r", "T", "[S]\r\nK=1\r\n[T]\r\nNew=2\r\n"},
        {"[S]\r\nK=1", "S", "[S]\r\nK=1\r\nNew=2\r\n"},
        {"[S]\r\nK=1", "T", "[S]\r\nK=1\r\n[T]\r\nNew=2\r\n"},
        {"[S]\r\nK=1\n", "S", "[S]\r\nK=1\nNew=2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.before) + " " + c.section);
        testsupport::TempDir dir;
        dir.write("user.ini", c.before);
        IniFile ini(dir.file("user.ini"));
        ASSERT_TRUE(ini.WriteString(c.section, "New", "2")) << ini.LastError();
        EXPECT_EQ(dir.read("user.ini"), c.after);
        // The old key still reads both as text and as a number, so its line stays intact.
        EXPECT_EQ(ini.ReadString("S", "K", ""), "1");
        EXPECT_EQ(ini.ReadInteger("S", "K", 99), 1);
        EXPECT_EQ(ini.ReadInteger(c.section, "New", 99), 2);
    }
}

TEST(IniFile, ReadingAHugeSectionGivesEveryKeyOnceInFileOrder) {
    testsupport::TempDir dir;
    std::string text = "[Big]\r\n";
    std::vector<std::string> expected;
    // Every thousandth step also repeats an earlier key in capitals. At i=2000 it adds KEY1000,
    // which came at i=1000, and at i=0 it adds KEY0 right after Key0. None of these may be listed
    // twice.
    for (int i = 0; i < 32000; ++i) {
        expected.push_back("Key" + std::to_string(i));
        text += expected.back() + "=" + std::to_string(i) + "\r\n";
        if (i % 1000 == 0) text += "KEY" + std::to_string(i / 2) + "=again\r\n";  // the same key in other case
    }
    // The key in [Other] stays out of Big, and the later [big] adds no new name to either list.
    text += "[Other]\r\nKey1=x\r\n[big]\r\nkey5=later section of the same name\r\n";
    dir.write("big.ini", text);
    IniFile ini(dir.file("big.ini"));
    EXPECT_EQ(ini.ReadSection("BIG"), expected);
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Big", "Other"}));
}

TEST(IniFile, WriteCreatesTheFileAndRefusesBrokenLines) {
    testsupport::TempDir dir;
    IniFile ini(dir.file("new.ini"));
    ASSERT_TRUE(ini.WriteString("SCANNER", "Scanner Port", "COM1"));
    // A new file gets its section and key with CRLF ends.
    EXPECT_EQ(dir.read("new.ini"), "[SCANNER]\r\nScanner Port=COM1\r\n");

    // A value holding a line break would add a section and a second Scanner Port line, so it is
    // refused. So are a key with "=", an empty key and a section name with "]".
    EXPECT_FALSE(ini.WriteString("SCANNER", "Scanner ID", "A\r\n[SCANNER]\r\nScanner Port=COM9"));
    EXPECT_FALSE(ini.WriteString("SCANNER", "Key=", "v"));
    EXPECT_FALSE(ini.WriteString("SCANNER", "", "v"));
    EXPECT_FALSE(ini.WriteString("A]B", "Key", "v"));
    // Keys that would not read back as written: the reader trims blanks, and a line that begins with "[" is a
    // section.
    for (const char* key : {" Key", "Key ", "\tKey", "Key\t", "[Key", "[Key]", "[SCANNER]"}) {
        SCOPED_TRACE(::testing::PrintToString(key));
        EXPECT_FALSE(ini.WriteString("SCANNER", key, "v"));
        EXPECT_NE(ini.LastError().find("new.ini"), std::string::npos);
    }
    // Sections likewise, on every way of writing: the reader trims the blanks around a section's name, so
    // that such a value would never read back, and each write would add another section.
    for (const char* section : {" SCANNER", "SCANNER ", "\tSCANNER", "SCANNER\t", " NEW"}) {
        SCOPED_TRACE(::testing::PrintToString(section));
        EXPECT_FALSE(ini.WriteString(section, "Key", "v"));
        EXPECT_NE(ini.LastError().find("new.ini"), std::string::npos);
        EXPECT_FALSE(ini.WriteInteger(section, "Key", 1));
        EXPECT_FALSE(ini.WriteBool(section, "Key", true));
        EXPECT_FALSE(ini.WriteStrings({{section, "Key", "v"}}));
        EXPECT_NE(ini.LastError().find("new.ini"), std::string::npos);
    }
    EXPECT_NE(ini.LastError().find("new.ini"), std::string::npos);
    // None of the refused writes touched the file.
    EXPECT_EQ(dir.read("new.ini"), "[SCANNER]\r\nScanner Port=COM1\r\n");
    // Many values at once stop at the first that would not read back; those before it are written.
    EXPECT_FALSE(ini.WriteStrings({{"SCANNER", "A", "1"}, {"SCANNER", "B", "x\ny"}, {"SCANNER", "C", "3"}}));
    // LastError quotes the key that stopped the batch.
    EXPECT_NE(ini.LastError().find("\"B\""), std::string::npos);
    EXPECT_EQ(dir.read("new.ini"), "[SCANNER]\r\nScanner Port=COM1\r\nA=1\r\n");

    EXPECT_TRUE(ini.WriteString("SCANNER", "K[1]", "v"));  // a "[" further on is part of the name
    EXPECT_EQ(ini.ReadString("scanner", "k[1]", ""), "v");
}

TEST(IniFile, ANewFileIsReadableByItsOwnerAlone) {
    // The user settings hold the household's scanner id.
    testsupport::TempDir dir;
    // Under a umask of 022, a default file would be readable by group and others, yet this one
    // must still come out 0600. The umask is restored before any assertion, so a failure cannot
    // leave it changed.
    const mode_t mask = ::umask(022);
    IniFile ini(dir.file("Tervio-Client.ini"));
    const bool written = ini.WriteString("SCANNER", "Scanner ID", "K123456");
    ::umask(mask);
    ASSERT_TRUE(written);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("Tervio-Client.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(IniFile, FailedWriteKeepsTheFileAndNamesIt) {
    testsupport::TempDir dir;
    dir.write("user.ini", "[S]\r\nK=old\r\n");
    IniFile ini(dir.file("user.ini"));
    // Every Write fails here, and the old content must stay whole.
    fs::SetFaultInjector([](fs::FileOp op, const std::string&) { return op == fs::FileOp::Write; });
    EXPECT_FALSE(ini.WriteString("S", "K", "new"));
    fs::SetFaultInjector({});
    EXPECT_NE(ini.LastError().find("user.ini"), std::string::npos);
    EXPECT_EQ(dir.read("user.ini"), "[S]\r\nK=old\r\n");

    // A file that exists but cannot be read, or cannot even be looked at, is not replaced by one holding
    // only the new key.
    for (const fs::FileOp op : {fs::FileOp::Read, fs::FileOp::Examine}) {
        // On each pass only the named operation fails.
        fs::SetFaultInjector([op](fs::FileOp o, const std::string&) { return o == op; });
        EXPECT_FALSE(ini.WriteString("S", "K2", "new"));
        fs::SetFaultInjector({});
        EXPECT_NE(ini.LastError().find("user.ini"), std::string::npos);
        EXPECT_EQ(dir.read("user.ini"), "[S]\r\nK=old\r\n");
    }
}
