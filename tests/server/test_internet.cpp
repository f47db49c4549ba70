// The session, the envelope post, the server's date and the maintenance notice against the panel test server.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "platform/FileSystem.h"
#include "server/DeviceId.h"
#include "support/Watchdog.h"
#include "PanelFixture.h"

using panelserver::Fault;
using testsupport::PanelFixture;

namespace {

// Each test gets a freshly started panel server, a TInternet pointed at it with 2000 ms time-outs,
// and the virtual clock, so any waiting the client does shows up as sleeps on that clock instead
// of real time.
class SessionTest : public PanelFixture {};

// A scanner id of 7 characters plus six check digits gives the 13 characters asserted here, with
// the id itself kept as the prefix.
TEST(DeviceId, SixDigitCheckNumberOfTheIdAlone) {
    const std::string value = server::MakeDeviceIdValue("K123456");
    ASSERT_EQ(value.size(), 13u);
    EXPECT_EQ(value.substr(0, 7), "K123456");
    EXPECT_EQ(value, server::MakeDeviceIdValue("K123456"));
    // Ids that differ only in their last character get different check digits, so the digits are
    // not a constant suffix.
    EXPECT_NE(value.substr(7), server::MakeDeviceIdValue("K123457").substr(7));
    // FNV-1a of the empty id is its offset basis: 2166136261 mod 1000000.
    EXPECT_EQ(server::MakeDeviceIdValue(""), "136261");
    // The value panel servers are told to expect for this id.
    EXPECT_EQ(server::MakeDeviceIdValue("K123456"), "K123456796757");
    // The shape alone does not pass validation: the same id followed by six zeros is refused,
    // while the computed value is accepted.
    EXPECT_TRUE(server::IsValidDeviceIdValue(value));
    EXPECT_FALSE(server::IsValidDeviceIdValue("K123456000000"));
}

TEST(CrLfLines, EveryLineEndsInCrLfAndANulEndsTheText) {
    using namespace std::string_literals;
    // Each of LF, CR and CRLF ends one line, so "\n\r" and "\r\r\n" each count as two line ends. A
    // last line without an end gets CRLF, empty input stays empty, and a NUL ends the text,
    // dropping everything after it. Line ends inside an XML attribute are handled like any other.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a", "a\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\nb", "a\r\nb\r\n"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"a\n\rb", "a\r\n\r\nb\r\n"},
        {"a\r\r\nb", "a\r\n\r\nb\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"\r\n\r", "\r\n\r\n"},
        {"a\r\nb\0c\r\n"s, "a\r\nb\r\n"},
        {"\0a\r\n"s, ""},
        {"<a x=\"1\r\n2\"/>\r\n", "<a x=\"1\r\n2\"/>\r\n"},
    };
    // PrintToString shows the control characters of a failing case, which a plain stream of the
    // text would hide.
    for (const auto& [text, expected] : cases) EXPECT_EQ(server::CrLfLines(text), expected) << ::testing::PrintToString(text);
}

TEST_F(SessionTest, PostSendsTheEnvelopeAsThePanelServerExpectsIt) {
    // The envelope mixes LF, CRLF, a lone CR and no final line end, so the body check below shows
    // that each of them is turned into CRLF before the post.
    dir.write("qelXMLFile.xml", "<?xml version=\"1.0\"?>\n<dalvek_envelope>\r\n<a/>\r<b/>");
    // The reply uses a bare LF. It is handed back exactly as received, but the response file gets
    // CRLF line ends.
    panel->SetEnvelopeReply("200912151230\nAngenommen");
    ASSERT_TRUE(net.OpenSession());
    std::string reply;
    ASSERT_TRUE(net.SendBarcodes(reply));
    EXPECT_EQ(reply, "200912151230\nAngenommen");
    EXPECT_EQ(dir.read("qelResponse.txt"), "200912151230\r\nAngenommen\r\n");

    // Opening the session sent nothing, so the one recorded request is the post itself.
    const auto requests = panel->Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.Method, "POST");
    EXPECT_EQ(r.Path, "/entry/parentreceive.asp");
    // The page has no query of its own, so deviceid becomes the whole query.
    EXPECT_EQ(r.Query, "deviceid=" + server::MakeDeviceIdValue("K123456"));
    EXPECT_EQ(r.DeviceIdValid, true);
    EXPECT_EQ(r.Body, "<?xml version=\"1.0\"?>\r\n<dalvek_envelope>\r\n<a/>\r\n<b/>\r\n");
    EXPECT_EQ(r.Header("Accept"), "*/*");
    EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows 98)");
    EXPECT_EQ(r.Header("Host"), panel->HostPort());
    // The post carries no Expect header and, unlike the page requests further down, no Referer.
    EXPECT_FALSE(r.HasHeader("Expect"));
    EXPECT_FALSE(r.HasHeader("Referer"));
    // A post that works at once never waits on the virtual clock.
    EXPECT_EQ(clock.SleepCount(), 0);
}

TEST_F(SessionTest, AScannerIdThatAWebAddressCannotCarryStopsEveryRequest) {
    dir.write("qelXMLFile.xml", "<e/>\r\n");
    ASSERT_TRUE(net.OpenSession());
    // The NUL id is built with an explicit length of 8 so the NUL stays inside the string.
    // Splitting "\x01" "3456" into two literals keeps the hex escape from taking in the digits
    // that follow.
    const std::string ids[] = {"K12 3456", "K12#3456", "K12?3456", "K12&3456", "K12%3456",
                               "K12=3456", "K12+3456", "K12/3456", std::string("K12\x01" "3456"), "K12\r\n3456",
                               std::string("K12\0" "3456", 8), "K12\xE4" "3456", "K12\x7F" "3456"};
    for (const std::string& id : ids) {
        SCOPED_TRACE(::testing::PrintToString(id));
        net.SetScannerID(id);
        // Seeding "stale" shows that a refused send clears the caller's reply.
        std::string reply = "stale";
        EXPECT_FALSE(net.SendBarcodes(reply));
        EXPECT_EQ(reply, "");
        EXPECT_NE(net.LastError().find("scanner id"), std::string::npos) << net.LastError();
        // Between the two checks the session is closed and opened again under a valid id, so
        // ReceiveUpdateList is tried on a fresh session.
        net.SetScannerID("K1");
        EXPECT_TRUE(net.CloseSession());  // LastError stays as it was
        ASSERT_TRUE(net.OpenSession());
        net.SetScannerID(id);
        EXPECT_FALSE(net.ReceiveUpdateList());
        EXPECT_NE(net.LastError().find("scanner id"), std::string::npos) << net.LastError();
    }
    // None of the 26 refused calls reached the server, and no response file was made.
    EXPECT_TRUE(panel->Requests().empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("qelResponse.txt")));

    // Letters and digits, and the few marks a web address carries as they are, go out unchanged.
    for (const std::string id : {"0123456789ABCDEF", "012345678Pabcdef", "K-1.2_3~4", ""}) {
        net.SetScannerID(id);
        std::string reply;
        ASSERT_TRUE(net.SendBarcodes(reply)) << net.LastError();
        // Requests pile up across the loop, so back() is the post from this round.
        EXPECT_EQ(panel->Requests().back().Query, "deviceid=" + server::MakeDeviceIdValue(id));
        EXPECT_EQ(panel->Requests().back().DeviceIdValid, true);
    }
}

TEST_F(SessionTest, PageWithQueryGetsAmpersandAndTheStampComesBack) {
    dir.write("qelXMLFile.xml", std::string(200000, 'x'));  // large enough for libcurl to think of Expect
    // This page already has a query, so the device id has to be joined with & rather than ?.
    net.SetBarcodesSendPage("/entry/parentreceive.asp?lang=de");
    ASSERT_TRUE(net.OpenSession());
    std::string reply;
    ASSERT_TRUE(net.SendBarcodes(reply)) << net.LastError();
    ASSERT_EQ(panel->Requests().size(), 1u) << reply;
    const auto r = panel->Requests().at(0);
    EXPECT_EQ(r.Query, "lang=de&deviceid=" + server::MakeDeviceIdValue("K123456"));
    EXPECT_FALSE(r.HasHeader("Expect"));
    // 200000 bytes with no final line end get CRLF appended: 200002 bytes are posted.
    EXPECT_EQ(r.Body.size(), 200002u);
    ASSERT_EQ(reply.size(), 12u);  // the server's stamp
    // The default reply is the server's stamp, made of digits only.
    EXPECT_TRUE(reply.find_first_not_of("0123456789") == std::string::npos);
}

TEST_F(SessionTest, ANewReplyFileIsReadableByItsOwnerAlone) {
    dir.write("qelXMLFile.xml", "<e/>\r\n");
    // Under umask 022 a file made with the usual mode 0666 would end up 0644. Expecting 0600 shows
    // the reply file is created for its owner alone.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(net.OpenSession());
    std::string reply;
    const bool sent = net.SendBarcodes(reply);
    ::umask(mask);
    // The umask is put back before any ASSERT can leave the test early, so a failure cannot carry
    // the changed mask into later tests.
    ASSERT_TRUE(sent);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("qelResponse.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SessionTest, LongReplyArrivesWholeAndEmptyReplyIsAnAnswer) {
    dir.write("qelXMLFile.xml", "<e/>\r\n");
    std::string long_reply;
    for (int i = 0; i < 500; ++i) long_reply += "line " + std::to_string(i) + "\r\n";
    panel->SetEnvelopeReply(long_reply);
    ASSERT_TRUE(net.OpenSession());
    std::string reply;
    ASSERT_TRUE(net.SendBarcodes(reply));
    // A reply whose lines already end in CRLF goes into the file unchanged.
    EXPECT_EQ(reply, long_reply);
    EXPECT_EQ(dir.read("qelResponse.txt"), long_reply);

    // An empty reply still counts as success. The old file is truncated to empty, not left in
    // place or removed.
    panel->SetEnvelopeReply(std::string());
    dir.write("qelResponse.txt", "old");
    ASSERT_TRUE(net.SendBarcodes(reply));
    EXPECT_EQ(reply, "");
    EXPECT_TRUE(std::filesystem::exists(dir.file("qelResponse.txt")));
    EXPECT_EQ(dir.read("qelResponse.txt"), "");
}

TEST_F(SessionTest, AReplyLargerThanTheReceiveBufferArrivesWhole) {
    // More than 256 KiB unread pauses the transfer at the sender; it must be resumed, or the post waits for
    // ever.
    std::string big(768 * 1024 + 5, '\0');  // within the page body limit
    // The letters cycle through a to z, so a lost or doubled chunk shows up as a mismatch.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    panel->SetEnvelopeReply(big);
    dir.write("qelXMLFile.xml", "<e/>\r\n");
    ASSERT_TRUE(net.OpenSession());
    std::string reply;
    {
        // If the paused transfer is never resumed, the watchdog ends the test after 60 s instead
        // of letting the suite hang.
        testsupport::Watchdog watchdog(std::chrono::seconds(60), "a post with a reply of 768 KiB");
        ASSERT_TRUE(net.SendBarcodes(reply)) << net.LastError();
    }
    // EXPECT_TRUE on == keeps a failure from printing both strings of about 768 KiB.
    EXPECT_TRUE(reply == big);
    // The reply does not end in a line break, so the file gets one CRLF appended.
    EXPECT_TRUE(dir.read("qelResponse.txt") == big + "\r\n");
}

TEST_F(SessionTest, LargeEnvelopesLeaveWithoutAskingToContinue) {
    // libcurl asks a large body's permission ("Expect: 100-continue") and waits for it; a panel server that
    // does not answer that would get every large envelope late.
    ASSERT_TRUE(net.OpenSession());
    // The sizes run from 200000 bytes to just over 1 MiB and then 3 MiB. Each envelope already
    // ends in CRLF, so the body is posted at exactly that size.
    for (const std::size_t size : {std::size_t{200000}, std::size_t{1024 * 1024 + 1}, std::size_t{3 * 1024 * 1024}}) {
        SCOPED_TRACE(size);
        dir.write("qelXMLFile.xml", std::string(size - 2, 'x') + "\r\n");
        // Clearing the record each round makes index 0 this round's post.
        panel->ClearRequests();
        std::string reply;
        ASSERT_TRUE(net.SendBarcodes(reply)) << net.LastError();
        ASSERT_EQ(panel->Requests().size(), 1u);
        EXPECT_FALSE(panel->Requests()[0].HasHeader("Expect"));
        EXPECT_EQ(panel->Requests()[0].Body.size(), size);
        EXPECT_EQ(reply.size(), 12u);
    }
}

TEST_F(SessionTest, ErrorPageIsAReplyAndACutReplyKeepsWhatArrived) {
    dir.write("qelXMLFile.xml", "<e/>\r\n");
    ASSERT_TRUE(net.OpenSession());
    std::string reply;
    // A 500 answer is still an answer: its error page comes back as the reply, and the send
    // succeeds.
    panel->SetFault("/entry/parentreceive.asp", Fault::AnswerStatus(500, 1));
    ASSERT_TRUE(net.SendBarcodes(reply));
    EXPECT_EQ(reply, "<html><body>Error 500</body></html>");

    panel->SetEnvelopeReply("200912151230 und noch viel mehr Text");
    // The connection is cut after the 12-byte stamp. The send still succeeds with what arrived,
    // writes that to the file with CRLF, and sets LastError.
    panel->SetFault("/entry/parentreceive.asp", Fault::CutAfter(12, 1));
    ASSERT_TRUE(net.SendBarcodes(reply)) << net.LastError();
    EXPECT_EQ(reply, "200912151230");
    EXPECT_EQ(dir.read("qelResponse.txt"), "200912151230\r\n");
    EXPECT_FALSE(net.LastError().empty());
    // Neither the error page nor the cut reply leads to waiting on the clock.
    EXPECT_EQ(clock.SleepCount(), 0);
}

TEST_F(SessionTest, StalledReplyGivesUpAfterTwentyOneWaits) {
    dir.write("qelXMLFile.xml", "<e/>\r\n");
    // Setting QueryDataMs to 10 together with a 60000 ms stall makes the client wait again and
    // again. The test asserts 21 waits of 2000 ms each, 42000 virtual ms in all, before it gives
    // up with an empty reply and no file.
    net.HttpTimeouts().QueryDataMs = 10;
    panel->SetFault("/entry/parentreceive.asp", Fault::StallFor(60000, -1));
    ASSERT_TRUE(net.OpenSession());
    std::string reply = "stale";
    EXPECT_FALSE(net.SendBarcodes(reply));
    EXPECT_EQ(reply, "");
    EXPECT_EQ(clock.SleepCount(), 21);
    EXPECT_EQ(clock.SleptMilliseconds(), 21 * 2000);
    EXPECT_FALSE(net.LastError().empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("qelResponse.txt")));
}

TEST_F(SessionTest, AReplyPastTheBodyLimitIsCutThereLikeAFailedRead) {
    dir.write("qelXMLFile.xml", "<e/>\r\n");
    // Size arithmetic: the stamp is 12 bytes, so 12 + 4084 bytes makes a reply of exactly 4096,
    // the limit.
    net.SetPageBodyLimit(4096);
    ASSERT_TRUE(net.OpenSession());
    std::string reply;
    panel->SetEnvelopeReply("200912151230" + std::string(4096 - 12, 'x'));
    ASSERT_TRUE(net.SendBarcodes(reply));
    EXPECT_EQ(reply.size(), 4096u);  // exactly the limit is a whole reply

    // A reply of 600012 bytes is cut at 4096. As with a cut connection, the send succeeds, the
    // file holds the cut text plus CRLF, and LastError says "larger".
    const std::string endless = "200912151230" + std::string(600000, 'x');
    panel->SetEnvelopeReply(endless);
    ASSERT_TRUE(net.SendBarcodes(reply));
    EXPECT_EQ(reply, endless.substr(0, 4096));
    EXPECT_NE(net.LastError().find("larger"), std::string::npos) << net.LastError();
    EXPECT_EQ(dir.read("qelResponse.txt"), endless.substr(0, 4096) + "\r\n");
}

TEST_F(SessionTest, AReplyThatTricklesIsEndedAfterTheReceiveTimeOut) {
    dir.write("qelXMLFile.xml", "<e/>\r\n");
    // At 10 bytes every 20 ms, the 300 ms limit lets only about 15 pieces, roughly 150 bytes,
    // arrive. The send keeps that prefix, which starts with the stamp, and sets LastError.
    net.HttpTimeouts().PostReceiveMs = 300;
    panel->SetEnvelopeReply("200912151230" + std::string(988, 'x'));
    // 1000 bytes, 10 every 20 ms: never a stall, but two seconds in all.
    panel->SetFault("/entry/parentreceive.asp", Fault::TrickleBody(10, 20));
    ASSERT_TRUE(net.OpenSession());
    std::string reply;
    ASSERT_TRUE(net.SendBarcodes(reply));
    EXPECT_LT(reply.size(), 1000u);
    EXPECT_EQ(reply.substr(0, 12), "200912151230");
    EXPECT_FALSE(net.LastError().empty());
}

TEST_F(SessionTest, NoConnectionMeansNoRequestAndLastErrorKept) {
    dir.write("qelXMLFile.xml", "<e/>\r\n");
    std::string reply;
    // Without OpenSession every request fails before touching the network, leaving LastError
    // empty. GetServerTime reports this with 0.
    EXPECT_FALSE(net.SendBarcodes(reply));
    EXPECT_EQ(net.GetServerTime(), 0);
    std::string message;
    EXPECT_FALSE(net.CheckMaintenance(message));
    EXPECT_FALSE(net.ReceiveUpdateList());
    EXPECT_EQ(net.LastError(), "");
    EXPECT_TRUE(panel->Requests().empty());

    // Closing what is not open fails and says so.
    EXPECT_FALSE(net.CloseSession());
    EXPECT_FALSE(net.LastError().empty());
}

TEST_F(SessionTest, OpenTwiceLeavesOneSessionAndCloseEndsIt) {
    // A second open while a session is open succeeds and does not start another session, since one
    // close is enough to end it.
    ASSERT_TRUE(net.OpenSession());
    ASSERT_TRUE(net.OpenSession());
    EXPECT_TRUE(net.CloseSession());
    EXPECT_FALSE(net.SessionIsOpen());
    EXPECT_FALSE(net.CloseSession());
    EXPECT_EQ(net.GetServerTime(), 0);
    // Neither opening nor closing sends a request.
    EXPECT_TRUE(panel->Requests().empty());
}

TEST_F(SessionTest, ServerValueThatNamesNoServerFailsTheOpen) {
    // This server value is refused when the session is opened, not at the first request.
    net.SetServer("panel.example:http");
    EXPECT_FALSE(net.OpenSession());
    EXPECT_FALSE(net.LastError().empty());
    EXPECT_FALSE(net.SessionIsOpen());
}

TEST_F(SessionTest, UnreachableServerShowsAtTheFirstRequest) {
    // The server is stopped before the open, yet the open succeeds. The failure only shows once a
    // request is made.
    panel->Stop();
    dir.write("qelXMLFile.xml", "<e/>\r\n");
    ASSERT_TRUE(net.OpenSession());
    std::string reply;
    EXPECT_FALSE(net.SendBarcodes(reply));
    EXPECT_FALSE(net.LastError().empty());
    EXPECT_EQ(net.GetServerTime(), 0);
    // A success afterwards does not clear the text.
    EXPECT_TRUE(net.CloseSession());
    EXPECT_FALSE(net.LastError().empty());
}

// An envelope that cannot be read is a file error; a reply that cannot be recorded is still the reply: the
// server has taken the envelope, and the caller must learn what it answered.
TEST_F(SessionTest, AnUnreadableEnvelopeIsAFileErrorAndAnUnrecordedReplyStillCounts) {
    ASSERT_TRUE(net.OpenSession());
    std::string reply;
    // No envelope file exists yet at this point, so the send throws FileError instead of returning
    // false.
    EXPECT_THROW(net.SendBarcodes(reply), server::FileError);

    dir.write("qelXMLFile.xml", "<e/>\r\n");
    dir.write("qelResponse.txt", "previous reply\r\n");
    panel->SetEnvelopeReply("090315120700");
    std::vector<std::string> logged;
    net.OnLog = [&](const std::string& title, const std::string& text) { logged.push_back(title + ": " + text); };
    // Every file operation on a path containing "qelResponse" fails. The send still returns the
    // reply, the old file is kept as it was, and a single log record names the file.
    platform::fs::SetFaultInjector([&](platform::fs::FileOp, const std::string& path) {
        return path.find("qelResponse") != std::string::npos;
    });
    EXPECT_TRUE(net.SendBarcodes(reply));
    // The injector is cleared right after the send, so the checks and the later send use the file
    // system normally.
    platform::fs::SetFaultInjector({});
    EXPECT_EQ(reply, "090315120700");
    EXPECT_EQ(dir.read("qelResponse.txt"), "previous reply\r\n");
    ASSERT_EQ(logged.size(), 1u);
    // rfind with position 0 checks for a prefix.
    EXPECT_EQ(logged[0].rfind("Server response not saved: ", 0), 0u) << logged[0];
    EXPECT_NE(logged[0].find("qelResponse.txt"), std::string::npos);
    // The session stays usable.
    EXPECT_TRUE(net.SendBarcodes(reply));
}

TEST_F(SessionTest, OnlineByTheInterfacesThatAreUpOrByAServerThatResolves) {
    using platform::http::NetworkInterface;
    // Going by the cases below, the four flags are up, running, loopback and has-address. Only a
    // non-loopback interface with all three of up, running and an address makes the client online
    // without a server.
    const NetworkInterface lo{"lo", true, true, true, true};
    const NetworkInterface eth{"eth0", true, true, false, true};
    struct Case {
        const char* what;
        std::vector<NetworkInterface> interfaces;
        bool loopback_server;  // else a server value that names no host
        bool online;
    } cases[] = {
        {"loopback alone", {lo}, false, false},
        {"no interface", {}, false, false},
        {"an interface that is up", {lo, eth}, false, true},
        {"up but not running", {lo, {"eth0", true, false, false, true}}, false, false},
        {"running but down", {lo, {"eth0", false, true, false, true}}, false, false},
        {"no address", {lo, {"eth0", true, true, false, false}}, false, false},
        {"a loopback server resolves", {lo}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The lister is replaced for each case and reset to the default with an empty function
        // once the loop ends.
        platform::http::SetNetworkInterfaceLister([&] { return c.interfaces; });
        // With an empty server value only the interfaces decide. With the test server's address
        // the name resolves, and that alone is enough.
        net.SetServer(c.loopback_server ? panel->HostPort() : "");
        const bool online = net.IsOnline();
        EXPECT_EQ(online, c.online);
        // Every offline verdict leaves a reason in LastError.
        if (!online) {
            EXPECT_FALSE(net.LastError().empty());
        }
    }
    platform::http::SetNetworkInterfaceLister({});
}

// --- the server's date ----------------------------------------------------------------------------

class ScopedTimeZone {
public:
    // tzset makes the C library's local-time conversions pick up the new TZ at once. The
    // destructor puts back the old value, or unsets TZ, and calls tzset again.
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

// timegm reads the fields as UTC, whatever TZ is in force.
std::time_t Utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return timegm(&t);
}

struct DateCase {
    const char* tz;
    int now_month;       // the clock's month (decides whether daylight saving time is in force now)
    int expected_hour;   // local hour for a server date of 10:20:30 UTC
};

TEST_F(SessionTest, ServerDateInLocalTimeByTheZoneInForceNow) {
    // The server date is 10:20:30 UTC in December. The hour follows the offset in force at the
    // clock's now, not at that date. CET in July gives 12 (UTC+2) even though December is standard
    // time, EDT gives 6, JST gives 19 and UTC gives 10.
    const DateCase cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1, 11},  // standard time: bias alone
        {"CET-1CEST,M3.5.0,M10.5.0/3", 7, 12},  // daylight saving time: bias and daylight bias
        {"JST-9", 7, 19},                       // no daylight saving time at all
        {"EST5EDT,M3.2.0,M11.1.0", 7, 6},
        {"UTC0", 1, 10},
    };
    panel->SetDate(Utc(2009, 12, 24, 10, 20, 30));
    ASSERT_TRUE(net.OpenSession());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " month " + std::to_string(c.now_month));
        // The zone is scoped to each round, so TZ is restored after every case.
        ScopedTimeZone zone(c.tz);
        // The virtual clock supplies now: 10 January or 10 July 2010, noon.
        clock.Set(platform::EncodeDateTime(2010, c.now_month, 10, 12, 0, 0));
        const platform::TDateTime value = net.GetServerTime();
        const auto f = platform::DecodeDateTime(value);
        EXPECT_EQ(f.Year, 2009);
        EXPECT_EQ(f.Month, 12);
        EXPECT_EQ(f.Day, 24);
        EXPECT_EQ(f.Hour, c.expected_hour);
        EXPECT_EQ(f.Minute, 20);
        EXPECT_EQ(f.Second, 30);
    }
    // All rounds share one session. The first request shows how the date is fetched: a GET of /
    // with a Referer to the server's index.html and no Cache-Control header.
    const auto r = panel->Requests().at(0);
    EXPECT_EQ(r.Method, "GET");
    EXPECT_EQ(r.Path, "/");
    EXPECT_EQ(r.Query, "");
    EXPECT_EQ(r.Header("Accept"), "*/*");
    EXPECT_EQ(r.Header("Referer"), "http://" + panel->HostPort() + "/index.html");
    EXPECT_EQ(r.Header("Accept-Language"), "de");
    EXPECT_EQ(r.Header("User-Agent"), server::TInternet::AgentString);
    EXPECT_FALSE(r.HasHeader("Cache-Control"));
}

TEST_F(SessionTest, NoDateHeaderGivesZeroAndLastError) {
    // Without a Date header the result is 0 with a reason in LastError.
    panel->SetDateHeader(false);
    ASSERT_TRUE(net.OpenSession());
    EXPECT_EQ(net.GetServerTime(), 0);
    EXPECT_FALSE(net.LastError().empty());
}

TEST_F(SessionTest, OnlyACompleteValidDateInAnHttpFormIsTheServerDate) {
    struct Case {
        const char* header;
        platform::TDateTime expected;  // 0: no server date
    } cases[] = {
        {"Sun, 15 Mar 2009 14:30:45 GMT", platform::EncodeDateTime(2009, 3, 15, 14, 30, 45)},
        {"Sunday, 15-Mar-09 14:30:45 GMT", platform::EncodeDateTime(2009, 3, 15, 14, 30, 45)},
        {"Sun Mar 15 14:30:45 2009", platform::EncodeDateTime(2009, 3, 15, 14, 30, 45)},
        {"Sun Mar  1 14:30:45 2009", platform::EncodeDateTime(2009, 3, 1, 14, 30, 45)},
        {"Sat, 31 Feb 2009 10:00:00 GMT", 0},        // no such day, not 3 March
        {"Sun, 15 Mar 2009", 0},                     // no time, not midnight
        {"Fri, 31 Dec 2147483647 23:59:60 GMT", 0},  // a year no date-time holds
        {"Sat, 01 Jan 0000 00:00:00 GMT", 0},
        {"Sun, 15 Mar 2009 14:30:60 GMT", 0},  // a leap second has no date-time either
        {"Sun, 15 Mar 2009 24:00:00 GMT", 0},
        {"Sun, 15 Mar 2009 14:30:45 +0100", 0},
        {"15 Mar 2009 14:30:45 GMT", 0},
        {"sun, 15 mar 2009 14:30:45 gmt", 0},
        {"Sun, 15 Mar 2009 14:30:45 GMT junk", 0},
    };
    // Under UTC the expected value equals the header's own time.
    ScopedTimeZone zone("UTC0");
    clock.Set(platform::EncodeDateTime(2010, 1, 10, 12, 0, 0));
    ASSERT_TRUE(net.OpenSession());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        panel->SetDateText(std::string(c.header));
        EXPECT_EQ(net.GetServerTime(), c.expected);
    }
}

TEST_F(SessionTest, ServerDateHeldBackPastTheReceiveTimeOutGivesZero) {
    net.HttpTimeouts().PageTotalMs = 200;
    // The second GetServerTime gets a date, so the stall here covers only the first request.
    panel->SetFault("/", Fault::StallFor(1000, 1));  // within the stall limit, past the total
    ASSERT_TRUE(net.OpenSession());
    EXPECT_EQ(net.GetServerTime(), 0);
    EXPECT_FALSE(net.LastError().empty());
    EXPECT_NE(net.GetServerTime(), 0);
}

// --- maintenance ----------------------------------------------------------------------------------

TEST(MaintenanceMessage, MarkerAnywhereCountsAndCutsNineteenCharacters) {
    struct Case {
        std::string body;
        bool notice;
        std::string message;
    } cases[] = {
        {"[Maintaince Window]Heute bis 18 Uhr", true, "Heute bis 18 Uhr"},
        {"Hinweis: [Maintaince Window] morgen", true, std::string("Hinweis: [Maintaince Window] morgen").substr(19)},
        {"[maintaince window]Heute", false, ""},
        {"[Maintenance Window]Heute", false, ""},
        {"", false, ""},
        {"[Maintaince Window]", true, ""},
    };
    for (const auto& c : cases) {
        std::string message = "old";
        // Without a marker the message is cleared from "old" to empty. A marker alone is a notice
        // with an empty message.
        EXPECT_EQ(server::TInternet::ParseMaintenanceMessage(c.body, message), c.notice) << c.body;
        EXPECT_EQ(message, c.message) << c.body;
    }
}

TEST_F(SessionTest, MaintenanceNoticeFromTheServer) {
    ASSERT_TRUE(net.OpenSession());
    std::string message;
    // Until a maintenance body is set, the page has no marker and there is no notice.
    EXPECT_FALSE(net.CheckMaintenance(message));
    panel->SetMaintenanceBody("[Maintaince Window]Wartung bis 14 Uhr");
    EXPECT_TRUE(net.CheckMaintenance(message));
    EXPECT_EQ(message, "Wartung bis 14 Uhr");
    const auto r = panel->Requests().back();
    EXPECT_EQ(r.Path, "/wartung.asp");
    EXPECT_EQ(r.Header("Referer"), "http://" + panel->HostPort() + "/index.html");

    // An error page without the marker is no notice; a cut body is a failure.
    panel->SetFault("/wartung.asp", Fault::AnswerStatus(500, 1));
    EXPECT_FALSE(net.CheckMaintenance(message));
    panel->SetFault("/wartung.asp", Fault::CutAfter(5, 1));
    net.HttpTimeouts().QueryDataMs = 2000;
    EXPECT_FALSE(net.CheckMaintenance(message));
    EXPECT_FALSE(net.LastError().empty());

    // A redirect is not followed: its body is the answer.
    panel->SetFault("/wartung.asp", Fault::RedirectTo("/elsewhere", 1));
    panel->ClearRequests();
    EXPECT_TRUE(net.CheckMaintenance(message));
    EXPECT_EQ(message, "Wartung bis 14 Uhr");
    // One recorded request shows that no second request went to /elsewhere.
    EXPECT_EQ(panel->Requests().size(), 1u);

    // A body past the limit, or one that trickles past the receive time-out, is a failed read.
    net.SetPageBodyLimit(4096);
    // The body is 19 + 4096 = 4115 bytes, past the 4096 limit. Unlike the envelope reply, an
    // oversized maintenance body is a failure, not a cut answer.
    panel->SetMaintenanceBody("[Maintaince Window]" + std::string(4096, 'x'));
    EXPECT_FALSE(net.CheckMaintenance(message));
    EXPECT_NE(net.LastError().find("larger"), std::string::npos) << net.LastError();
    // The body is 19 + 981 = 1000 bytes. At 10 bytes every 20 ms it would need about 2000 ms, far
    // past the 300 ms total. The fault covers one request, so the next call gets the page at full
    // speed, within the same limit.
    panel->SetMaintenanceBody("[Maintaince Window]" + std::string(981, 'x'));
    panel->SetFault("/wartung.asp", Fault::TrickleBody(10, 20, 1));
    net.HttpTimeouts().PageTotalMs = 300;
    EXPECT_FALSE(net.CheckMaintenance(message));
    EXPECT_FALSE(net.LastError().empty());
    EXPECT_TRUE(net.CheckMaintenance(message));  // the same page at full speed

    const auto before = panel->Requests().size();
    // With no page set, CheckMaintenance returns false without sending a request.
    net.SetMaintaincePage("");
    EXPECT_FALSE(net.CheckMaintenance(message));
    EXPECT_EQ(panel->Requests().size(), before);
}

}  // namespace
