#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <clocale>
#include <fstream>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/LogFile.h"
#include "support/TempDir.h"

using namespace platform;

namespace {

bool operator==(const LogRecord& a, const LogRecord& b) {
    return a.Time == b.Time && a.Title == b.Title && a.Description == b.Description;
}

}  // namespace

TEST(LogFile, LinesAndTheirReadBack) {
    EXPECT_EQ(LogFile::FormatLine({"t", "a>b", "c>d"}), "[t]a>>b>c>d\r\n");
    struct Case {
        const char* line;
        bool record;
        LogRecord expected;
    };
    const Case cases[] = {
        {"[01.02.2009 10:00:00]open session failed>Timeout", true, {"01.02.2009 10:00:00", "open session failed", "Timeout"}},
        {"[t]a>>b>c>d", true, {"t", "a>b", "c>d"}},
        {"[t]a>>>b", true, {"t", "a>", "b"}},
        {"junk [t] title only", true, {"t", " title only", ""}},
        {"[t]]x[y]>z", true, {"t", "]x[y]", "z"}},
        {"[]>", true, {"", "", ""}},
        {"[t>x", false, {}},
        {"no brackets > at all", false, {}},
        {"] before [", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LogRecord record;
        ASSERT_EQ(LogFile::ParseLine(c.line, record), c.record);
        if (c.record) {
            EXPECT_TRUE(record == c.expected);
        }
    }
}

TEST(LogFile, RoundTripThroughTheFileDropsForeignLines) {
    testsupport::TempDir dir;
    const std::string path = dir.file("qelLog.txt");
    {
        LogFile log;
        log.SetFileName(path);
        log.SetAutoSave(true);
        log.Add("10:00", "Location: Cmd_Interrogate>x", "port COM3 > closed");
        log.Add("10:01", "", "");
        EXPECT_EQ(dir.read("qelLog.txt"), "[10:00]Location: Cmd_Interrogate>>x>port COM3 > closed\r\n[10:01]>\r\n");
    }
    dir.write("qelLog.txt", dir.read("qelLog.txt") + "foreign line\nLF only [10:02]t>d\n[10:03]last without end");
    LogFile log;
    log.SetFileName(path);
    ASSERT_EQ(log.Records().size(), 4u);
    EXPECT_TRUE(log.Records()[0] == (LogRecord{"10:00", "Location: Cmd_Interrogate>x", "port COM3 > closed"}));
    EXPECT_TRUE(log.Records()[2] == (LogRecord{"10:02", "t", "d"}));
    EXPECT_TRUE(log.Records()[3] == (LogRecord{"10:03", "last without end", ""}));
    // Without automatic saving nothing is written until Save.
    log.Add("10:04", "t", "d");
    EXPECT_NE(dir.read("qelLog.txt").find("foreign"), std::string::npos);
    ASSERT_TRUE(log.Save());
    EXPECT_EQ(dir.read("qelLog.txt").find("foreign"), std::string::npos);
    EXPECT_NE(dir.read("qelLog.txt").find("[10:04]t>d\r\n"), std::string::npos);
}

TEST(LogFile, LineBreaksInARecordAreWrittenAsBlanks) {
    // Each CR and LF becomes a blank, so that a record stays one line and the part after a break is not lost
    // (as a line of its own without "[", it would vanish at the next rewrite).
    EXPECT_EQ(LogFile::FormatLine({"t", "first\r\nsecond", "a\nb\rc"}), "[t]first  second>a b c\r\n");
    EXPECT_EQ(LogFile::FormatLine({"1\n2", ">\r>", "\r\n"}), "[1 2]>> >>>  \r\n");

    testsupport::TempDir dir;
    {
        LogFile log;
        log.SetFileName(dir.file("qelLog.txt"));
        log.SetAutoSave(true);
        log.Add("1", "Send Barcodes failed", "Couldn't connect\r\n[2]forged>record");
        log.Add("2", "Location: XMLBarcodeCount", "line one\nline two");
    }
    LogFile log;
    log.SetFileName(dir.file("qelLog.txt"));
    ASSERT_EQ(log.Records().size(), 2u);
    EXPECT_TRUE(log.Records()[0] == (LogRecord{"1", "Send Barcodes failed", "Couldn't connect  [2]forged>record"}));
    EXPECT_TRUE(log.Records()[1] == (LogRecord{"2", "Location: XMLBarcodeCount", "line one line two"}));
}

TEST(LogFile, RecordsAddedBeforeTheFileExistsReachIt) {
    testsupport::TempDir dir;
    LogFile log;
    log.Add("1", "early", "");
    log.SetFileName(dir.file("new.txt"));
    log.SetAutoSave(true);
    log.Add("2", "later", "");
    EXPECT_EQ(dir.read("new.txt"), "[1]early>\r\n[2]later>\r\n");
}

TEST(LogFile, ANewFileIsReadableByItsOwnerAlone) {
    // The log and the statistics name the household's device and its transfers.
    testsupport::TempDir dir;
    const mode_t mask = ::umask(022);
    LogFile log;
    log.SetFileName(dir.file("qelStats.txt"));
    log.Add("1", "K123456", "12 Barcodes");
    const bool saved = log.Save();
    ::umask(mask);
    ASSERT_TRUE(saved);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("qelStats.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LogFile, SizeLimitKeepsTheNewestRecords) {
    testsupport::TempDir dir;
    LogFile log;
    log.SetFileName(dir.file("log.txt"));
    log.SetAutoSave(true);
    log.SetSizeLimit(20);
    // Each line "[n]t>dd\r\n" is 9 bytes.
    for (char n = '1'; n <= '5'; ++n) log.Add(std::string(1, n), "t", "dd");
    // 9 + 9 = 18 < 20, the third newest makes 27 >= 20 and stays; older ones go.
    ASSERT_EQ(log.Records().size(), 3u);
    EXPECT_EQ(log.Records().front().Time, "3");
    EXPECT_EQ(dir.read("log.txt"), "[3]t>dd\r\n[4]t>dd\r\n[5]t>dd\r\n");

    // A sum that reaches the limit exactly keeps that record and drops everything older.
    log.SetSizeLimit(18);
    log.Add("6", "t", "dd");
    ASSERT_EQ(log.Records().size(), 2u);
    EXPECT_EQ(log.Records().front().Time, "5");

    // A file beyond the limit is read back as far as the limit keeps it, and cut again at the next record.
    dir.write("big.txt", "[a]t>dd\r\n[b]t>dd\r\n[c]t>dd\r\n[d]t>dd\r\n");
    LogFile big;
    big.SetSizeLimit(10);
    big.SetFileName(dir.file("big.txt"));
    ASSERT_EQ(big.Records().size(), 2u);
    EXPECT_EQ(big.Records().front().Time, "c");
    big.Add("e", "t", "dd");
    ASSERT_EQ(big.Records().size(), 2u);
    EXPECT_EQ(big.Records().front().Time, "d");
}

// Only the newest part of a huge log is read: its head, here 256 MiB that the disk does not even hold,
// is never looked at. Lines that become shorter records (text before "[", lines that are no record) make
// the part read grow until it holds what the limit keeps.
TEST(LogFile, AHugeFileIsReadFromItsNewestPartOnly) {
    testsupport::TempDir dir;
    const std::string tail = "\r\n[old]t>dd\r\n" + std::string(30, 'x') + "[1]t>dd\r\nno record\r\n" +
                             std::string(30, 'y') + "[2]t>dd\r\n[3]t>dd\n";
    dir.write("huge.txt", "");
    ASSERT_EQ(truncate(dir.file("huge.txt").c_str(), off_t{1} << 28), 0);
    {
        std::ofstream out(dir.file("huge.txt"), std::ios::binary | std::ios::app);
        out << tail;
    }
    const struct {
        std::size_t limit;
        std::vector<std::string> times;
    } rows[] = {
        {9, {"3"}}, {18, {"2", "3"}}, {19, {"1", "2", "3"}}, {27, {"1", "2", "3"}}, {28, {"old", "1", "2", "3"}},
    };
    for (const auto& row : rows) {
        LogFile log;
        log.SetSizeLimit(row.limit);
        log.SetFileName(dir.file("huge.txt"));
        EXPECT_TRUE(log.LastError().empty()) << log.LastError();
        std::vector<std::string> times;
        for (const LogRecord& record : log.Records()) times.push_back(record.Time);
        EXPECT_EQ(times, row.times) << row.limit;
    }

    // The part read begins inside a line: what it holds of that line is no record, even where it looks like
    // one ("[cut]" in an older record's description). Here the part stops growing at eight times the limit.
    dir.write("cut.txt", "[0]t>" + std::string(100, 'x') + " [cut]t>d\r\n[1]t>d\r\n");
    LogFile cut;
    cut.SetSizeLimit(10);
    cut.SetFileName(dir.file("cut.txt"));
    ASSERT_EQ(cut.Records().size(), 1u);
    EXPECT_EQ(cut.Records()[0].Time, "1");
}

// A huge file whose end holds too few records to fill the limit (lines another program wrote there) is not
// read whole either: only a few times the limit from its end. Nor does the part read cost more than a small
// multiple of its bytes, however many lines it holds: a log of nothing but line feeds once cost fifty times
// its size. Measured in a process of its own, by how far its peak memory grows while the file is set.
TEST(LogFile, AHugeFileOfFewRecordsIsNotReadWhole) {
    testsupport::TempDir dir;
    dir.write("huge.txt", "");
    ASSERT_EQ(truncate(dir.file("huge.txt").c_str(), off_t{1} << 28), 0);
    {
        std::ofstream out(dir.file("huge.txt"), std::ios::binary | std::ios::app);
        out << "\r\n[1]t>dd\r\nno record\r\n[2]t>dd\r\n";
    }
    dir.write("feeds.txt", std::string(std::size_t{16} << 20, '\n') + "[1]t>dd\r\n[2]t>dd\r\n");
    const struct {
        const char* file;
        std::size_t limit;
        long mostKiB;  // the growth of the peak memory allowed
    } rows[] = {
        {"huge.txt", 1000, 64 * 1024},
        {"feeds.txt", LogFile::DefaultSizeLimit, 3 * 16 * 1024},  // reads 16 MiB, eight times the limit
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const auto peakKiB = [] {
                rusage usage{};
                ::getrusage(RUSAGE_SELF, &usage);
                return usage.ru_maxrss;
            };
            const long before = peakKiB();
            LogFile log;
            log.SetSizeLimit(row.limit);
            log.SetFileName(dir.file(row.file));
            const bool bothRecords = log.Records().size() == 2 && log.Records().back().Time == "2";
            ::_exit(!bothRecords ? 1 : peakKiB() - before < row.mostKiB ? 0 : 2);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 1) << "the records were lost";
        EXPECT_NE(WEXITSTATUS(status), 2) << "the part read cost more memory than it may";
    }
}

TEST(LogFile, DefaultLimitOfTwoMegabytes) {
    LogFile log;
    EXPECT_EQ(log.SizeLimit(), 2097152u);
    // Lines of "[n]t>" + 524281 + CR LF = 524288 bytes: the fourth newest reaches the limit exactly.
    const std::string description(524281, 'x');
    for (int i = 0; i < 6; ++i) log.Add(std::to_string(i), "t", description);
    ASSERT_EQ(log.Records().size(), 4u);
    EXPECT_EQ(log.Records().front().Time, "2");
}

TEST(LogFile, FailedSaveKeepsTheOldFileAndTheRecords) {
    testsupport::TempDir dir;
    LogFile log;
    log.SetFileName(dir.file("log.txt"));
    log.SetAutoSave(true);
    log.Add("1", "kept", "");
    fs::SetFaultInjector([](fs::FileOp op, const std::string&) { return op == fs::FileOp::Write; });
    log.Add("2", "in memory", "");
    fs::SetFaultInjector({});
    EXPECT_FALSE(log.LastError().empty());
    EXPECT_EQ(dir.read("log.txt"), "[1]kept>\r\n");
    EXPECT_EQ(log.Records().size(), 2u);
    log.Add("3", "next", "");
    EXPECT_EQ(dir.read("log.txt"), "[1]kept>\r\n[2]in memory>\r\n[3]next>\r\n");
    EXPECT_TRUE(log.LastError().empty());
}

TEST(LogFile, ClockTimeInTheLocaleFormats) {
    VirtualClock clock(EncodeDateTime(2009, 3, 15, 14, 5, 9));
    ScopedClock scoped(clock);
    // The "C" locale's short date and long time.
    EXPECT_EQ(LogFile::LocaleTimeText(clock.Now()), "03/15/09 14:05:09");
    LogFile log;
    log.Add("title", "description");
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].Time, "03/15/09 14:05:09");

    // A UTF-8 locale's text is turned into Windows-1252 (the same bytes here, as C.UTF-8 writes ASCII). The C
    // library has that locale built in; a system without it fails here rather than skipping the check.
    struct CLocaleAtExit {
        ~CLocaleAtExit() { std::setlocale(LC_ALL, "C"); }
    } restore;
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr) << "the C.UTF-8 locale is missing";
    EXPECT_EQ(LogFile::LocaleTimeText(clock.Now()), "03/15/09 14:05:09");
}
