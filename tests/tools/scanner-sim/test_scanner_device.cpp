// The device model's own answers to requests it cannot take.

#include <gtest/gtest.h>

#include "tools/scanner-sim/ScannerDevice.h"

using scannersim::ScannerDevice;

namespace {

// Builds the five-byte request the device expects: the command byte, 0x02, 0x00, then the Crc16 of
// those first three bytes, high byte first.
std::string Request(std::uint8_t command) {
    std::string f{static_cast<char>(command), 0x02, 0x00, 0, 0};
    const std::uint16_t crc = ScannerDevice::Crc16(f.substr(0, 3));
    f[3] = static_cast<char>(crc >> 8);
    f[4] = static_cast<char>(crc & 0xFF);
    return f;
}

// Feeds the bytes to the device and joins the Bytes of every chunk that Receive returns; the
// result is empty while the device is still waiting for the rest of a frame.
std::string Answer(ScannerDevice& d, const std::string& bytes) {
    std::string out;
    for (const auto& c : d.Receive(bytes)) out += c.Bytes;
    return out;
}

}  // namespace

TEST(ScannerDevice, AnswersWhatItCannotTakeWithItsStatusCodes) {
    ScannerDevice d;
    EXPECT_EQ(ScannerDevice::Crc16("123456789"), 0xB4C8);
    EXPECT_EQ(Request(0x01), std::string("\x01\x02\x00\x9F\xDE", 5));
    EXPECT_EQ(Answer(d, Request(0x0F))[0], 5);          // unknown command
    std::string bad = Request(0x02);
    // Flipping the lowest bit of the CRC's low byte keeps the frame complete but makes its check
    // fail.
    bad[4] = static_cast<char>(bad[4] ^ 1);
    EXPECT_EQ(Answer(d, bad)[0], 7);                    // bad CRC
    // Clears stays at zero after the request whose CRC was wrong.
    EXPECT_EQ(d.Clears, 0);
    // Line noise before a frame is skipped; a frame split over two writes is answered once complete.
    const std::string powerDown = Request(0x05);
    EXPECT_EQ(Answer(d, "\xFF" + powerDown.substr(0, 2)), "");
    EXPECT_EQ(Answer(d, powerDown.substr(2)), ScannerDevice::Frame(6, ""));
    EXPECT_EQ(d.PowerDowns, 1);
    // The three counted requests are the unknown command, the bad CRC and the power-down; the
    // noise byte adds none.
    EXPECT_EQ(d.Requests.size(), 3u);
}

TEST(ScannerDevice, ARunningClockGoesOnFromWhereItWasSet) {
    ScannerDevice d;
    std::int64_t seconds = 1000;
    // The device reads elapsed time through RunningSeconds. Advancing the counter by 90 after
    // SetClock moves the answer 90 seconds past the set time, across the year's end.
    d.RunningSeconds = [&seconds] { return seconds; };
    d.SetClock(2009, 12, 31, 23, 59, 0);
    seconds += 90;
    const std::string reply = Answer(d, Request(0x0A));
    // The answer is twelve bytes, with the six time bytes starting at offset 3.
    ASSERT_EQ(reply.size(), 12u);
    EXPECT_EQ(reply.substr(3, 6), std::string("\x1E\x00\x00\x01\x01\x0A", 6));  // 2010-01-01 00:00:30
}
