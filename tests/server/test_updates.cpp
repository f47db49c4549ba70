// The update list (parsing, removal, totals) and the cabinet downloads against the panel test server.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "PanelFixture.h"
#include "platform/FileSystem.h"
#include "server/DeviceId.h"
#include "support/Watchdog.h"

using panelserver::Fault;
using server::TInternet;
using testsupport::PanelFixture;

namespace {

// Exercises the update list of the fixture's TInternet object `net`: integer parsing of list
// fields, ParseUpdateList's line filtering and saving to qelUpdates.txt, removal and the 32-bit
// size total, fetching the list from the panel test server, and downloading each entry's cabinet
// into `dir` as "<entry name>.cab". Tests fill the list with ParseUpdateList, then call
// OpenSession before ReceiveUpdateList or DownloadUpdates. Network faults are set per path on
// `panel`. File faults go through platform::fs::SetFaultInjector, which is process-wide state, so
// every test resets it to an empty injector before its checks.
TEST(ListInteger, FormsTheListUses) {
    // One table row: text is the field as it appears in a list, and value is compared only when ok
    // is true, since a rejected parse may leave it with any value.
    struct Case {
        const char* text;
        bool ok;
        std::int64_t value;
    } cases[] = {
        {"123", true, 123},
        {"  42", true, 42},
        {"\t42", false, 0},  // blanks only, no tabs
        {"+7", true, 7},
        {"-1", true, -1},
        {"$1F", true, 31},
        {"0x1f", true, 31},
        {"0X10", true, 16},
        {"x1A", true, 26},
        {"-$10", true, -16},
        {"$FFFFFFFFFFFFFFFF", true, -1},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
        {"$10000000000000000", false, 0},
        {"12a", false, 0},
        {"12 ", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"1.5", false, 0},
    };
    // The text is streamed after each expectation so a failure names the row that broke.
    for (const auto& c : cases) {
        std::int64_t value = 0;
        EXPECT_EQ(server::TryParseListInteger(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

class UpdateListTest : public PanelFixture {};

TEST_F(UpdateListTest, ParseKeepsValidLinesOnly) {
    // sizeof minus one drops only the array's own terminator and keeps the embedded NUL, so the
    // parser sees text after a NUL; only the m.dll line before it may survive.
    static const char nul_tail[] = "m.dll;1;1;u14\0n.dll;1;1;u15\r\n";  // NUL ends the text
    // Of the lines before the NUL only a, b, f and l pass. b has five fields and keeps the first
    // four. l shows a leading blank and a 0x prefix as in TryParseListInteger. In f, -1 as the
    // 32-bit CRC gives 0xFFFFFFFF and 4294967297 cut to 32 bits gives a size of 1.
    const std::string text = std::string(
                                 "a.dll;123;456;u1\r\n"
                                 "b.dll;$1F;10;u2;fifth\n"
                                 "c.dll;1;2\r"                      // three fields
                                 ";1;2;u3\r\n"                      // no name
                                 "d.dll;12a;2;u4\r\n"               // letter after the digits
                                 "e.dll;1;2 ;u5\r\n"                // trailing blank
                                 "f.dll;-1;4294967297;u6\r\n"       // all bits set; 2^32 + 1
                                 "dir/g.dll;1;1;u7\r\n"             // path separators
                                 "dir\\h.dll;1;1;u8\r\n"
                                 "C:i.dll;1;1;u9\r\n"
                                 ".;1;1;u10\r\n"
                                 "..;1;1;u11\r\n"
                                 "j\x01.dll;1;1;u12\r\n"            // control character
                                 "k.dll;1;1;\r\n"                   // no URL
                                 "l.dll; 5;0x10;u13\r\n") +
                             std::string(nul_tail, sizeof nul_tail - 1);
    // The test server is not involved; ParseUpdateList works on the given text and the file in
    // dir.
    net.ParseUpdateList(text);
    const auto list = net.GetUpdateList();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].Name, "a.dll");
    EXPECT_EQ(list[0].CRC, 123u);
    EXPECT_EQ(list[0].Size, 456);
    EXPECT_EQ(list[0].URL, "u1");
    EXPECT_EQ(list[1].Name, "b.dll");
    EXPECT_EQ(list[1].CRC, 31u);
    EXPECT_EQ(list[1].Size, 10);
    EXPECT_EQ(list[1].URL, "u2");
    EXPECT_EQ(list[2].Name, "f.dll");
    EXPECT_EQ(list[2].CRC, 0xFFFFFFFFu);
    EXPECT_EQ(list[2].Size, 1);
    EXPECT_EQ(list[3].Name, "l.dll");
    EXPECT_EQ(list[3].CRC, 5u);
    EXPECT_EQ(list[3].Size, 16);
    EXPECT_EQ(list[4].Name, "m.dll");
    // The raw list is kept as lines ended by CR LF, up to the NUL.
    const std::string saved = dir.read("qelUpdates.txt");
    // Rejected lines such as c.dll are still saved, and both the lone LF after b and the lone CR
    // after c become CR LF.
    EXPECT_TRUE(saved.starts_with("a.dll;123;456;u1\r\nb.dll;$1F;10;u2;fifth\r\nc.dll;1;2\r\n"));
    // Nothing after the NUL reaches the file, although n.dll is a valid line.
    EXPECT_TRUE(saved.ends_with("m.dll;1;1;u14\r\n"));

    // An empty text empties both the list and the saved file, rather than leaving the previous
    // list.
    net.ParseUpdateList("");
    EXPECT_EQ(net.GetUpdateCount(), 0);
    EXPECT_EQ(dir.read("qelUpdates.txt"), "");
}

TEST_F(UpdateListTest, RemoveTakesTheFirstExactMatchAndSizeWraps) {
    // Each listed size is summed in 32 bits: 0xFFFFFFFF + 2 + 3 wraps to 4.
    net.ParseUpdateList("x.dll;1;4294967295;u1\r\ny.dll;2;2;u2\r\nx.dll;3;3;u3\r\n");
    EXPECT_EQ(net.GetUpdateSize(), 4);  // 0xFFFFFFFF + 2 + 3 in 32 bits
    // Names match case-sensitively, so "X.DLL" removes nothing.
    net.RemoveUpdateItem("X.DLL");
    EXPECT_EQ(net.GetUpdateCount(), 3);
    // Only the first x.dll goes; the later one with CRC 3 stays and moves to index 1.
    net.RemoveUpdateItem("x.dll");
    ASSERT_EQ(net.GetUpdateCount(), 2);
    EXPECT_EQ(net.GetUpdateList()[0].Name, "y.dll");
    EXPECT_EQ(net.GetUpdateList()[1].CRC, 3u);
    // An unknown name changes nothing and raises no error.
    net.RemoveUpdateItem("nothing");
    EXPECT_EQ(net.GetUpdateCount(), 2);
}

TEST_F(UpdateListTest, ListFileThatCannotBeWrittenIsAFileErrorWithTheListEmptied) {
    net.ParseUpdateList("a.dll;1;2;u1\r\n");
    dir.write("qelUpdates.txt", "previous\r\n");
    // Returning true makes the operation fail, here any operation on a path naming the list file.
    platform::fs::SetFaultInjector(
        [](platform::fs::FileOp, const std::string& path) { return path.find("qelUpdates") != std::string::npos; });
    // The failure is thrown as FileError, not reported through a return value.
    EXPECT_THROW(net.ParseUpdateList("b.dll;1;2;u2\r\n"), server::FileError);
    platform::fs::SetFaultInjector({});
    // After the failed save the list is empty, holding neither the old a.dll nor the newly parsed
    // b.dll, and the file on disk keeps the text written before the fault.
    EXPECT_EQ(net.GetUpdateCount(), 0);
    EXPECT_EQ(dir.read("qelUpdates.txt"), "previous\r\n");
}

TEST_F(UpdateListTest, ReceiveFetchesWithTheDeviceIdAndKeepsTheOldListOnFailure) {
    // One valid line and one invalid line, so a count of one shows that the fetched text went
    // through ParseUpdateList.
    panel->SetUpdateList("a.dll;1;2;u1\r\nbad line\r\n");
    ASSERT_TRUE(net.OpenSession());
    ASSERT_TRUE(net.ReceiveUpdateList());
    ASSERT_EQ(net.GetUpdateCount(), 1);
    const auto r = panel->Requests().back();
    EXPECT_EQ(r.Path, "/client/client_filelist.asp");
    // The device id goes in the query as built by MakeDeviceIdValue, and the Referer names the
    // index page on the same host and port.
    EXPECT_EQ(r.Query, "deviceid=" + server::MakeDeviceIdValue("K123456"));
    EXPECT_EQ(r.Header("Referer"), "http://" + panel->HostPort() + "/index.html");
    EXPECT_EQ(r.Header("Accept-Language"), "de");

    // A broken transfer is a failed receive with a message in LastError, and the list fetched
    // before stays as it was.
    panel->SetFault("/client/client_filelist.asp", Fault::CutAfter(4, 1));
    EXPECT_FALSE(net.ReceiveUpdateList());
    EXPECT_FALSE(net.LastError().empty());
    EXPECT_EQ(net.GetUpdateCount(), 1);

    // When the list page already has a query, the deviceid parameter is appended after it with
    // "&".
    net.SetUpdateListPage("/client/client_filelist.asp?v=2");
    ASSERT_TRUE(net.ReceiveUpdateList());
    EXPECT_EQ(panel->Requests().back().Query, "v=2&deviceid=" + server::MakeDeviceIdValue("K123456"));

    // An error page is a list like any other: none of its lines has four fields.
    panel->SetFault("/client/client_filelist.asp", Fault::AnswerStatus(404, 1));
    // A 404 answer still counts as a received list, and it replaces the previous one.
    EXPECT_TRUE(net.ReceiveUpdateList());
    EXPECT_EQ(net.GetUpdateCount(), 0);
}

TEST_F(UpdateListTest, AListPastTheBodyLimitOrTheReceiveTimeOutIsAFailedRead) {
    net.SetPageBodyLimit(4096);
    std::string list = "a.dll;1;2;u1\r\n";
    // The first line is 14 bytes, so 4082 semicolons bring the body to exactly 4096. Lines
    // starting with ";" have no name and are dropped.
    list += std::string(4096 - list.size(), ';');
    panel->SetUpdateList(list);
    ASSERT_TRUE(net.OpenSession());
    ASSERT_TRUE(net.ReceiveUpdateList()) << net.LastError();  // exactly the limit is a whole list
    ASSERT_EQ(net.GetUpdateCount(), 1);

    // Six hundred thousand bytes exceeds the 4096 limit, so the read fails with a message
    // containing "larger" and the earlier list is kept.
    panel->SetUpdateList("b.dll;1;2;u2\r\n" + std::string(600000, ';'));
    EXPECT_FALSE(net.ReceiveUpdateList());
    EXPECT_NE(net.LastError().find("larger"), std::string::npos) << net.LastError();
    EXPECT_EQ(net.GetUpdateList().at(0).Name, "a.dll");

    // 1000 bytes, 10 every 20 ms: never a stall, but two seconds in all.
    net.HttpTimeouts().PageTotalMs = 300;
    // The 14-byte line plus 986 semicolons make the 1000 bytes; at 10 bytes every 20 ms they need
    // about 2 s, far past the 300 ms PageTotalMs.
    panel->SetUpdateList("c.dll;1;2;u3\r\n" + std::string(986, ';'));
    panel->SetFault("/client/client_filelist.asp", Fault::TrickleBody(10, 20, 1));
    EXPECT_FALSE(net.ReceiveUpdateList());
    EXPECT_FALSE(net.LastError().empty());
    EXPECT_EQ(net.GetUpdateList().at(0).Name, "a.dll");
}

// --- downloads ------------------------------------------------------------------------------------

class DownloadTest : public PanelFixture {
protected:
    // Each byte depends on its position and on the size, so cabinets of different sizes differ and
    // a shifted, truncated or swapped file fails the comparison. For size 1000, byte 1 is (131 +
    // 1000) & 0xFF = 107.
    std::string MakeCabinet(const std::string& file, std::size_t size) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + size) & 0xFF);
        cabinets.write(file, bytes);
        return bytes;
    }
    // Cabinets written by MakeCabinet are fetched under /files/ on the panel server.
    std::string Url(const std::string& file) { return "http://" + panel->HostPort() + "/files/" + file; }
    // Every percent reported through OnProgress, in the order reported.
    std::vector<int> percents;
    void RecordProgress() {
        // The callback also checks that the sender passed is net itself.
        net.OnProgress = [this](TInternet* sender, std::int32_t percent) {
            EXPECT_EQ(sender, &net);
            percents.push_back(percent);
        };
    }
};

// Each cabinet is saved under the list entry's name plus ".cab", not under the file name in its
// URL.
TEST_F(DownloadTest, AllEntriesWholeWithProgressToOneHundred) {
    const auto a = MakeCabinet("a.cab", 1000);
    const auto b = MakeCabinet("b.cab", 2000);
    net.ParseUpdateList("a.dll;1;1000;" + Url("a.cab") + "\r\nb.exe;2;2000;" + Url("b.cab") + "\r\n");
    RecordProgress();
    ASSERT_TRUE(net.OpenSession());
    ASSERT_TRUE(net.DownloadUpdates()) << net.LastError();
    EXPECT_EQ(dir.read("a.dll.cab"), a);
    EXPECT_EQ(dir.read("b.exe.cab"), b);
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    // Progress counts bytes over all entries: 3000 bytes divided by 30 gives 100.
    EXPECT_EQ(percents.back(), 100);  // 3000 bytes over the divisor 30
    // The first cabinet ends at 1000 bytes over the divisor 30.
    EXPECT_NE(std::find(percents.begin(), percents.end(), 1000 / 30), percents.end());
    const auto r = panel->Requests().back();
    EXPECT_EQ(r.Path, "/files/b.cab");
    EXPECT_EQ(r.Header("Accept"), "*/*");
    EXPECT_EQ(r.Header("Accept-Language"), "de");
    // Unlike the list request, cabinet requests send no Referer.
    EXPECT_FALSE(r.HasHeader("Referer"));
}

TEST_F(DownloadTest, CabinetsLargerThanTheReceiveBufferArriveWhole) {
    // More than 256 KiB unread pauses the transfer at the sender; it must be resumed, or the download waits
    // for ever.
    const auto big = MakeCabinet("big.cab", 3 * 1024 * 1024 + 17);
    const auto small = MakeCabinet("small.cab", 10);
    net.ParseUpdateList("big.dll;1;" + std::to_string(big.size()) + ";" + Url("big.cab") + "\r\nsmall.dll;1;10;" +
                        Url("small.cab") + "\r\n");
    RecordProgress();
    ASSERT_TRUE(net.OpenSession());
    {
        // The watchdog's scope covers only the download, the step that could hang.
        testsupport::Watchdog watchdog(std::chrono::seconds(60), "a download of 3 MiB");
        ASSERT_TRUE(net.DownloadUpdates()) << net.LastError();
    }
    // EXPECT_TRUE on the comparison keeps a mismatch from printing three MiB of bytes.
    EXPECT_TRUE(dir.read("big.dll.cab") == big);
    EXPECT_EQ(dir.read("small.dll.cab"), small);
    EXPECT_EQ(percents.back(), 100);
}

// With only 150 bytes in all, the percent must still stay between 0 and 100 at every report.
TEST_F(DownloadTest, SmallTotalStaysWithinOneHundred) {
    MakeCabinet("a.cab", 150);
    net.ParseUpdateList("a.dll;1;150;" + Url("a.cab") + "\r\n");
    RecordProgress();
    ASSERT_TRUE(net.OpenSession());
    ASSERT_TRUE(net.DownloadUpdates());
    ASSERT_FALSE(percents.empty());
    for (int p : percents) EXPECT_TRUE(p >= 0 && p <= 100) << p;
    EXPECT_EQ(percents.back(), 100);
}

// One way for the second of three entries to fail.
struct FailingEntry {
    const char* what;
    Fault fault;        // on the second cabinet
    bool server_gone;   // the second URL points at nobody
};

TEST_F(DownloadTest, FailingSecondEntryStopsKeepsTheFirstAndNamesIt) {
    const FailingEntry cases[] = {
        {"not found", Fault::AnswerStatus(404, -1), false},
        {"server error", Fault::AnswerStatus(500, -1), false},
        {"cut short", Fault::CutAfter(700, -1), false},
        {"no server", Fault{}, true},
    };
    const auto a = MakeCabinet("a.cab", 3000);
    MakeCabinet("b.cab", 5000);
    MakeCabinet("c.cab", 10);
    // Started only to obtain a port and stopped at once, so gone_url points at a port where
    // nothing listens.
    panelserver::PanelServer nobody;
    ASSERT_TRUE(nobody.Start());
    const std::string gone_url = "http://" + nobody.HostPort() + "/files/b.cab";
    nobody.Stop();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Faults are cleared each round so one case's fault does not carry into the next.
        panel->ClearFaults();
        panel->SetFault("/files/b.cab", c.fault);
        // Removing a.dll.cab makes its presence prove that this round downloaded it, and the stale
        // b.dll.cab must be gone after the failure too.
        std::filesystem::remove(dir.file("a.dll.cab"));
        dir.write("b.dll.cab", "stale");
        net.ParseUpdateList("a.dll;1;3000;" + Url("a.cab") + "\r\nb.dll;1;5000;" +
                            (c.server_gone ? gone_url : Url("b.cab")) + "\r\nc.dll;1;10;" + Url("c.cab") + "\r\n");
        ASSERT_TRUE(net.OpenSession());
        // The failure stops the run: the first cabinet stays whole, the failed entry leaves no
        // file, the third is never saved, and LastError starts with the failed entry's name and ":
        // ".
        EXPECT_FALSE(net.DownloadUpdates());
        EXPECT_EQ(dir.read("a.dll.cab"), a);
        EXPECT_FALSE(std::filesystem::exists(dir.file("b.dll.cab")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("c.dll.cab")));
        EXPECT_TRUE(net.LastError().starts_with("b.dll: ")) << net.LastError();
    }
}

TEST_F(DownloadTest, ACabinetFarLargerThanItsListedSizeIsAFailedDownload) {
    // The allowance is the listed size, a sixty-fourth of it and 64 KiB for a cabinet's own structures.
    struct Case {
        std::int32_t listed;
        std::size_t served;
        bool whole;
    } cases[] = {
        {10, 10 + 65536, true},
        {10, 10 + 65536 + 1, false},
        {640000, 640000 + 10000 + 65536, true},
        {640000, 640000 + 10000 + 65536 + 1, false},
        {-1, 65537, false},  // a negative size allows no more than none
    };
    const auto a = MakeCabinet("a.cab", 100);
    // Allowance is listed + listed / 64 + 65536: for 10 that is 10 + 0 + 65536, for 640000 it is
    // 640000 + 10000 + 65536; one byte more fails the entry.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.listed) + " listed, " + std::to_string(c.served) + " served");
        const auto big = MakeCabinet("big.cab", c.served);
        net.ParseUpdateList("a.dll;1;100;" + Url("a.cab") + "\r\nbig.dll;1;" + std::to_string(c.listed) + ";" +
                            Url("big.cab") + "\r\n");
        ASSERT_TRUE(net.OpenSession());
        // a.dll comes first each time and must be whole whether or not big.dll passes.
        EXPECT_EQ(net.DownloadUpdates(), c.whole);
        EXPECT_EQ(dir.read("a.dll.cab"), a);
        if (c.whole) {
            EXPECT_EQ(dir.read("big.dll.cab"), big);
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir.file("big.dll.cab")));
            EXPECT_TRUE(net.LastError().starts_with("big.dll: ")) << net.LastError();
        }
        // Removed so the next case cannot find a previous case's file.
        std::filesystem::remove(dir.file("big.dll.cab"));
    }
}

// A cabinet that cannot be stored fails its entry like one that cannot be fetched: nothing of it stays, not
// even a temporary file, the cabinets before it are whole, and the session goes on.
TEST_F(DownloadTest, ACabinetThatCannotBeStoredFailsItsEntryAndLeavesNothingOfIt) {
    using platform::fs::FileOp;
    // name is the list entry's name, fault the injector used during the download, and
    // folderInTheWay puts a folder where the cabinet would go.
    struct Case {
        const char* what;
        std::string name = "b.dll";
        std::function<bool(FileOp, const std::string&)> fault;
        bool folderInTheWay = false;
    };
    // Builds an injector that fails only the given operation, and only on paths containing
    // "b.dll".
    const auto onB = [](FileOp wanted) {
        return [wanted](FileOp op, const std::string& path) { return op == wanted && path.find("b.dll") != std::string::npos; };
    };
    // Counted only by the part-way case, and only for writes on b.dll, because onB is checked
    // before the increment.
    int writes = 0;
    const Case cases[] = {
        {"a name too long for the file system", std::string(300, 'n'), {}, false},
        {"a folder in the cabinet's way", "b.dll", {}, true},
        {"a write that fails at once", "b.dll", onB(FileOp::Write)},
        {"a write that fails part-way", "b.dll",
         [&writes, &onB](FileOp op, const std::string& path) {
             // The third write on b.dll fails, so part of the cabinet has already reached disk.
             return onB(FileOp::Write)(op, path) && ++writes == 3;
         }},
        {"a rename that fails", "b.dll", onB(FileOp::Rename)},
    };
    const auto a = MakeCabinet("a.cab", 100);
    // Large enough to reach the disk in several writes.
    MakeCabinet("b.cab", 200000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory each round lets the listing below be compared exactly.
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directory(dir.path());
        if (c.folderInTheWay) std::filesystem::create_directory(dir.file(c.name + ".cab"));
        net.ParseUpdateList("a.dll;1;100;" + Url("a.cab") + "\r\n" + c.name + ";1;200000;" + Url("b.cab") + "\r\n");
        // The list file is removed so the listing holds only what the download left.
        std::filesystem::remove(dir.file("qelUpdates.txt"));
        ASSERT_TRUE(net.OpenSession());
        // Set after parsing and opening the session, so only the download meets the fault.
        platform::fs::SetFaultInjector(c.fault);
        EXPECT_FALSE(net.DownloadUpdates());
        platform::fs::SetFaultInjector({});
        EXPECT_TRUE(net.LastError().starts_with(c.name + ": ")) << net.LastError();
        std::vector<std::string> left;
        // Any temporary file left by the failed entry would appear in this listing.
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
        std::sort(left.begin(), left.end());
        if (c.folderInTheWay) {
            // The folder is left in place, and left empty.
            EXPECT_EQ(left, (std::vector<std::string>{"a.dll.cab", c.name + ".cab"}));
            EXPECT_TRUE(std::filesystem::is_empty(dir.file(c.name + ".cab")));
        } else {
            EXPECT_EQ(left, std::vector<std::string>{"a.dll.cab"});
        }
        EXPECT_EQ(dir.read("a.dll.cab"), a);
    }
    // The requests were closed on the way out: the session goes on.
    net.ParseUpdateList("b.dll;1;200000;" + Url("b.cab") + "\r\n");
    // No OpenSession here: the session from the last case must still serve, and b.dll now succeeds
    // without an injector.
    EXPECT_TRUE(net.DownloadUpdates()) << net.LastError();
}

// An exception from inside the file layer leaves no temporary file behind either.
TEST_F(DownloadTest, AnExceptionWhileACabinetIsStoredLeavesNoPartOfIt) {
    MakeCabinet("a.cab", 5000);
    net.ParseUpdateList("a.dll;1;5000;" + Url("a.cab") + "\r\n");
    // Without the list file, an empty directory afterwards means nothing of the cabinet remains.
    std::filesystem::remove(dir.file("qelUpdates.txt"));
    ASSERT_TRUE(net.OpenSession());
    int writes = 0;
    // The second write on any path throws instead of failing.
    platform::fs::SetFaultInjector([&writes](platform::fs::FileOp op, const std::string&) -> bool {
        if (op == platform::fs::FileOp::Write && ++writes == 2) throw std::runtime_error("out of memory");
        return false;
    });
    // The exception passes out of DownloadUpdates rather than becoming a failed entry.
    EXPECT_THROW(net.DownloadUpdates(), std::runtime_error);
    platform::fs::SetFaultInjector({});
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(DownloadTest, OnlyWebAddressesAreFetched) {
    dir.write("secret.txt", "local file");
    // A local file that is read and then refused for its missing status would fail the entry all the same:
    // whether it was opened at all tells.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.file("secret.txt").c_str(), IN_OPEN | IN_ACCESS), 0);
    net.ParseUpdateList("a.dll;1;10;file://" + dir.file("secret.txt") + "\r\n");
    ASSERT_TRUE(net.OpenSession());
    EXPECT_FALSE(net.DownloadUpdates());
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.dll.cab")));
    EXPECT_TRUE(net.LastError().starts_with("a.dll: ")) << net.LastError();
    char events[4096];
    // Any open or access on secret.txt would have queued an event here.
    EXPECT_EQ(::read(watch, events, sizeof events), -1) << "the local file was opened";
    EXPECT_EQ(errno, EAGAIN);
    ::close(watch);
}

// Without OpenSession the download fails and sets LastError.
TEST_F(DownloadTest, NoSessionOrEmptyListIsNoSuccess) {
    net.ParseUpdateList("a.dll;1;1;http://127.0.0.1:1/a.cab\r\n");
    EXPECT_FALSE(net.DownloadUpdates());
    EXPECT_FALSE(net.LastError().empty());
    net.ParseUpdateList("");
    ASSERT_TRUE(net.OpenSession());
    // With a session but an empty list, DownloadUpdates still returns false.
    EXPECT_FALSE(net.DownloadUpdates());
}

}  // namespace
