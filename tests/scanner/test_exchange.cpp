// The request frames, the pacing, and the exchange's reply checks, attempts and log records.

#include "scanner/SimFixture.h"

#include <functional>

#include "platform/Text.h"
#include "platform/Translation.h"
#include "support/TempDir.h"

using platform::EComPort;
using scannersim::Fault;
using scannersim::FaultKind;

// Adds nothing of its own; every test uses the scanner, line, device, clock and log that
// SimFixture sets up.
class Exchange : public SimFixture {};

// Sends one request per command, then compares every frame written to the line, in write order,
// with a fixed table, so a missing, extra or reordered request fails.
TEST_F(Exchange, RequestFramesOfTheCommandTable) {
    std::string value;
    ASSERT_TRUE(scanner.Cmd_Interrogate());
    ASSERT_TRUE(scanner.Cmd_ClearBarcodes());
    ASSERT_TRUE(scanner.Cmd_DownloadParameters(2, "260"));
    ASSERT_TRUE(scanner.Cmd_PowerDown());
    ASSERT_TRUE(scanner.Cmd_UploadBarcodes());
    // Its result is not asserted; only the frame it writes is checked.
    scanner.Cmd_UploadParameters(2, value);
    ASSERT_TRUE(scanner.Cmd_SetTime(platform::EncodeDateTime(2009, 3, 15, 14, 30, 45, 500)));
    // This only requires a nonzero time back.
    ASSERT_NE(scanner.Cmd_GetTime(), 0);
    ASSERT_TRUE(scanner.Cmd_GetOSversion());
    ASSERT_TRUE(scanner.Cmd_GetBarcodeCount());
    const std::vector<std::string> expected = {
        Bytes({0x01, 0x02, 0x00, 0x9F, 0xDE}),
        Bytes({0x02, 0x02, 0x00, 0x9F, 0x2E}),
        Bytes({0x03, 0x02, 0x02, 0x02, 0x04, 0x00, 0xAF, 0x24}),
        Bytes({0x05, 0x02, 0x00, 0x5E, 0x9F}),
        Bytes({0x07, 0x02, 0x00, 0x9E, 0x3E}),
        Bytes({0x08, 0x02, 0x01, 0x02, 0x00, 0x26, 0x6B}),
        Bytes({0x09, 0x02, 0x06, 0x2D, 0x1E, 0x0E, 0x0F, 0x03, 0x09, 0x00, 0xA4, 0xA4}),
        Bytes({0x0A, 0x02, 0x00, 0x5D, 0xAF}),
        Bytes({0x0B, 0x02, 0x00, 0x9D, 0xFE}),
        Bytes({0x0C, 0x02, 0x00, 0x5C, 0x4F}),
    };
    EXPECT_EQ(line.Writes(), expected);
    // BuildRequestFrame must give the same bytes the interrogation actually wrote.
    EXPECT_EQ(BuildRequestFrame(cmdInterrogate), expected[0]);
}

// A fresh scanner has no earlier port operation, so its first wait is the full 250 ms.
TEST_F(Exchange, PacingWaitsForTheRestOf250Milliseconds) {
    TScanner fresh;
    std::int64_t before = clock.SleptMilliseconds();
    fresh.WaitForPacing();  // nothing before it: a full wait
    EXPECT_EQ(clock.SleptMilliseconds() - before, 250);
    EXPECT_EQ(fresh.LastPortOperation, clock.Now());
    // Each step advances the clock by elapsed and expects the wait to make up the rest of 250 ms.
    // After 100 ms it waits 150, and after 249 ms it waits 1. After 250 ms or more, even 60000, it
    // does not wait. With no time passed since the last wait, it waits the full 250.
    struct Step { std::int64_t elapsed, wait; } steps[] = {{100, 150}, {250, 0}, {60000, 0}, {0, 250}, {249, 1}};
    for (const Step& s : steps) {
        clock.Advance(s.elapsed);
        before = clock.SleptMilliseconds();
        fresh.WaitForPacing();
        EXPECT_EQ(clock.SleptMilliseconds() - before, s.wait) << "after " << s.elapsed << " ms";
        // After every wait, LastPortOperation is moved to the current time, which is what the next
        // step measures from.
        EXPECT_EQ(fresh.LastPortOperation, clock.Now());
    }
}

TEST_F(Exchange, PortOperationsStartAtLeast250MillisecondsApart) {
    device.Records = MakeRecords(5);
    scanner.Cmd_Interrogate();
    scanner.Cmd_UploadBarcodes();
    // Starting far in the past lets the first operation pass without a real predecessor.
    std::int64_t previous = -1000000;
    for (const auto& op : line.Ops) {
        // Ops of kind 'C' are skipped and not held to the spacing.
        if (op.Kind == 'C') continue;
        // Every other op must start 250 ms or more after the previous counted op.
        EXPECT_GE(op.AtMs - previous, 250);
        previous = op.AtMs;
    }
}

TEST_F(Exchange, SuccessLeavesSuccessAndNoLogRecord) {
    EXPECT_TRUE(scanner.Cmd_PowerDown());
    EXPECT_EQ(scanner.GetLastMessage(), "Success");
    EXPECT_TRUE(log.Records().empty());
}

TEST_F(Exchange, FiveUnansweredAttemptsThenFailure) {
    // A Silence fault with Command and Times of -1, under which no attempt gets an answer.
    device.AddFault({FaultKind::Silence, -1, -1});
    EXPECT_FALSE(scanner.Cmd_ClearBarcodes());
    // Five identical frames: the exchange gives up after its fifth unanswered attempt.
    ASSERT_EQ(line.Writes().size(), 5u);
    for (const auto& w : line.Writes()) EXPECT_EQ(w, Bytes({0x02, 0x02, 0x00, 0x9F, 0x2E}));
    // Each failed attempt logs one record, titled with the command, whose text ends with the port
    // name.
    EXPECT_EQ(LogTitles(), std::vector<std::string>(5, "Location: Cmd_ClearBarcodes"));
    EXPECT_EQ(LogTexts(), std::vector<std::string>(5, "Die Antwort des Scanners ist unzureichend COM3"));
    EXPECT_EQ(scanner.GetLastMessage(), "Die Antwort des Scanners ist unzureichend COM3");
    // A first paced write, then a paced write and read per attempt: about two and a half seconds.
    EXPECT_EQ(clock.SleptMilliseconds(), 10 * 250);
}

TEST_F(Exchange, ReplyChecksAndStatusTexts) {
    // Status bytes 0x05, 0x07 and 0x08 each have their own text; every other status shown gets the
    // catch-all text.
    struct Case { Fault fault; std::string text; } cases[] = {
        {{FaultKind::BadCRC}, "the scanner responded a bad CRC"},
        {{FaultKind::ShortReply}, "Die Antwort des Scanners ist unzureichend"},
        {{FaultKind::Status, -1, 1, 0x05}, "an invalid command was send to the scanner"},
        {{FaultKind::Status, -1, 1, 0x07}, "an bad CRC was send to the scanner"},
        {{FaultKind::Status, -1, 1, 0x08}, "one or more bad char were send to the scanner"},
        {{FaultKind::Status, -1, 1, 0x00}, "the scanner responded crap"},
        {{FaultKind::Status, -1, 1, 0x0A}, "the scanner responded crap"},
        {{FaultKind::Status, -1, 1, 0x10}, "the scanner responded crap"},
        {{FaultKind::Status, -1, 1, 0xFF}, "the scanner responded crap"},
    };
    for (const auto& c : cases) {
        // Log, ops and faults are reset so each case sees only its own writes and records.
        log.Clear();
        line.Ops.clear();
        device.ClearFaults();
        device.AddFault(c.fault);
        // One spoiled reply, then the same frame again and a good reply.
        EXPECT_TRUE(scanner.Cmd_ClearBarcodes()) << c.text;
        // Exactly one record: the spoiled attempt. The retry's success replaces the failure as the
        // last message.
        ASSERT_EQ(LogTexts(), std::vector<std::string>{c.text + " COM3"});
        EXPECT_EQ(LogTitles(), std::vector<std::string>{"Location: Cmd_ClearBarcodes"});
        const auto writes = line.Writes();
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0], writes[1]);
        EXPECT_EQ(scanner.GetLastMessage(), "Success");
    }
}

TEST_F(Exchange, BytesBeyondTheReplyWaitForTheNextClear) {
    // LongReply leaves one extra byte on the line after a reply that is still accepted.
    device.AddFault({FaultKind::LongReply});
    EXPECT_TRUE(scanner.Cmd_ClearBarcodes());
    EXPECT_EQ(line.Pending(), 1u);
    EXPECT_TRUE(scanner.Cmd_PowerDown());
    // The next command's buffer clear drops that byte, and it logs nothing.
    EXPECT_EQ(line.Pending(), 0u);
    EXPECT_TRUE(log.Records().empty());
}

TEST_F(Exchange, CommandsThatSkipTheReplyCRC) {
    // Bad CRCs on the replies to 0x05 and 0x03 are accepted without a retry, so two commands make
    // two writes.
    device.AddFault({FaultKind::BadCRC, 0x05, -1});
    device.AddFault({FaultKind::BadCRC, 0x03, -1});
    EXPECT_TRUE(scanner.Cmd_PowerDown());
    EXPECT_TRUE(scanner.Cmd_DownloadParameters(2, "1"));
    EXPECT_EQ(line.Writes().size(), 2u);
}

// Which replies are held to their CRC is fixed per command: a bad CRC costs a second attempt exactly there.
TEST_F(Exchange, EachCommandsReplyCRCRule) {
    std::string value;
    // checked tells whether a bad reply CRC forces a second attempt for that command code.
    struct Case { std::uint8_t code; bool checked; std::function<void()> run; } cases[] = {
        {0x01, true, [&] { scanner.Cmd_Interrogate(); }},
        {0x02, true, [&] { scanner.Cmd_ClearBarcodes(); }},
        {0x03, false, [&] { scanner.Cmd_DownloadParameters(2, "1"); }},
        {0x05, false, [&] { scanner.Cmd_PowerDown(); }},
        {0x08, true, [&] { scanner.Cmd_UploadParameters(2, value); }},
        {0x09, true, [&] { scanner.Cmd_SetTime(platform::EncodeDateTime(2010, 1, 2, 3, 4, 5)); }},
        {0x0A, true, [&] { scanner.Cmd_GetTime(); }},
        {0x0B, true, [&] { scanner.Cmd_GetOSversion(); }},
        {0x0C, true, [&] { scanner.Cmd_GetBarcodeCount(); }},
    };
    for (const Case& c : cases) {
        line.Ops.clear();
        log.Clear();
        device.ClearFaults();
        // Only this command's first reply gets a bad CRC.
        device.AddFault({FaultKind::BadCRC, c.code, 1});
        c.run();
        // int{c.code} prints the code as a number rather than as a character.
        EXPECT_EQ(line.Writes().size(), c.checked ? 2u : 1u) << int{c.code};
        EXPECT_EQ(LogTexts(), c.checked ? std::vector<std::string>{"the scanner responded a bad CRC COM3"}
                                        : std::vector<std::string>{})
            << int{c.code};
        EXPECT_EQ(scanner.GetLastMessage(), "Success") << int{c.code};
    }
}

TEST_F(Exchange, PortErrorsAreLoggedWithTheirOwnMessage) {
    // A failed write logs the port error and then the not-available text; the retry succeeds.
    line.FailWrites = 1;
    EXPECT_TRUE(scanner.Cmd_ClearBarcodes());
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Writing to the com port failed", "the scanner is not availiable COM3"}));
    log.Clear();
    // A short write logs only the not-available text.
    line.ShortWrites = 1;
    EXPECT_TRUE(scanner.Cmd_ClearBarcodes());
    EXPECT_EQ(LogTexts(), std::vector<std::string>{"the scanner is not availiable COM3"});
    log.Clear();
    // A failed read logs the port error and then the short-reply text.
    line.FailReads = 1;
    EXPECT_TRUE(scanner.Cmd_ClearBarcodes());
    EXPECT_EQ(LogTexts(),
              (std::vector<std::string>{"Reading from the com port failed", "Die Antwort des Scanners ist unzureichend COM3"}));
    log.Clear();
    // Five failed writes use every attempt and leave two records each, ten in all, with the
    // not-available text as the last message.
    line.FailWrites = 5;
    EXPECT_FALSE(scanner.Cmd_ClearBarcodes());
    EXPECT_EQ(log.Records().size(), 10u);
    EXPECT_EQ(scanner.GetLastMessage(), "the scanner is not availiable COM3");
}

TEST_F(Exchange, AFailingBufferClearEndsTheCallAtOnce) {
    // A failing buffer clear throws EComPort out of the command, with no retry and no log record.
    line.FailClears = 1;
    EXPECT_THROW(scanner.Cmd_GetBarcodeCount(), EComPort);
    scanner.ComPort->Close();
    // With the port closed, the command throws before writing anything, and the last message stays
    // empty.
    EXPECT_THROW(scanner.Cmd_PowerDown(), EComPort);
    EXPECT_TRUE(line.Writes().empty());
    EXPECT_TRUE(log.Records().empty());
    EXPECT_EQ(scanner.GetLastMessage(), "");
}

TEST_F(Exchange, WithoutALogFailuresStillReachTheLastMessage) {
    // A scanner given no log file still keeps the failure text, with its own port name, as the
    // last message.
    TScanner unlogged;
    unlogged.ComPort->SetOpener(line.Opener());
    unlogged.SetPort("COM9");
    unlogged.ComPort->Open();
    device.AddFault({FaultKind::Silence, -1, -1});
    EXPECT_FALSE(unlogged.Cmd_PowerDown());
    EXPECT_EQ(unlogged.GetLastMessage(), "Die Antwort des Scanners ist unzureichend COM9");
    EXPECT_TRUE(log.Records().empty());
}

TEST_F(Exchange, TextsGoThroughTheTranslationLookup) {
    testsupport::TempDir dir;
    // A German catalogue is compiled with msgfmt and bound, so the success text, the short-reply
    // text and the port-check progress format come back translated.
    dir.write("de.po",
              "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
              "msgid \"Success\"\nmsgstr \"Erfolg\"\n\n"
              "msgid \"Die Antwort des Scanners ist unzureichend\"\nmsgstr \"Antwort zu kurz\"\n\n"
              "msgid \"Überprüfe Port %s\"\nmsgstr \"Prüfe %s\"\n");
    ASSERT_EQ(testsupport::RunProgram({"msgfmt", "-o", dir.file("de.mo"), dir.file("de.po")}), 0);
    ASSERT_TRUE(platform::BindCatalogue(dir.file("de.mo")));
    std::string progress;
    scanner.OnProgress = [&progress](TCustomScanner*, const std::string& text, std::int32_t) { progress = text; };
    EXPECT_TRUE(scanner.Cmd_Interrogate());
    EXPECT_EQ(scanner.GetLastMessage(), "Erfolg");
    EXPECT_EQ(progress, platform::Ansi("Prüfe COM3"));
    // One silent attempt and then a good reply: the single record holds the translated text with
    // the port appended.
    device.AddFault({FaultKind::Silence, -1, 1});
    EXPECT_TRUE(scanner.Cmd_PowerDown());
    EXPECT_EQ(LogTexts(), std::vector<std::string>{"Antwort zu kurz COM3"});
    // After the catalogue is unbound, the success text is untranslated again.
    platform::UnbindCatalogue();
    EXPECT_EQ(TScanner::GetMsgSuccess(), "Success");
}
