/*
 * Tests the date and time value that counts days from 1899-12-30 with the time of day as its
 * fraction, the clocks behind GetClock, and the text helpers for UTF-8 and Windows-1252. The date
 * tests check encoding, decoding, negative values, validation and the std::tm fields. The clock
 * tests use VirtualClock installed through ScopedClock, so sleeps cost no real time and elapsed
 * milliseconds stay exact.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

using namespace platform;

TEST(DateTime, EncodesAndDecodesCalendarFields) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    // Day zero is 1899-12-30, so 1970-01-01 lies 25569 days later.
    EXPECT_EQ(EncodeDate(1970, 1, 1), 25569.0);
    EXPECT_EQ(EncodeDate(2009, 3, 15), 39887.0);
    // A leap day at its last millisecond checks that decoding neither rounds up into the next day
    // nor loses the millisecond.
    const TDateTime t = EncodeDateTime(2008, 2, 29, 23, 59, 59, 999);
    const DateTimeFields f = DecodeDateTime(t);
    EXPECT_EQ(f.Year, 2008);
    EXPECT_EQ(f.Month, 2);
    EXPECT_EQ(f.Day, 29);
    EXPECT_EQ(f.Hour, 23);
    EXPECT_EQ(f.Minute, 59);
    EXPECT_EQ(f.Second, 59);
    EXPECT_EQ(f.MilliSecond, 999);
}

TEST(DateTime, ValuesBeforeDayZeroCountTheirTimeForward) {
    // -1.25 is 1899-12-29 (a Friday) at 06:00; a time that rounds up to midnight is the next day.
    struct Case { TDateTime value; int y, mo, d, h, wday, yday; } cases[] = {
        {-1.25, 1899, 12, 29, 6, 5, 362},
        {-1.0 - (86399999.6 / 86400000.0), 1899, 12, 30, 0, 6, 363},
        {-0.5, 1899, 12, 30, 12, 6, 363},
        {1.5, 1899, 12, 31, 12, 0, 364},
        {EncodeDateTime(2009, 3, 15, 14, 5, 9), 2009, 3, 15, 14, 0, 73},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const DateTimeFields f = DecodeDateTime(c.value);
        EXPECT_EQ(f.Year, c.y);
        EXPECT_EQ(f.Month, c.mo);
        EXPECT_EQ(f.Day, c.d);
        EXPECT_EQ(f.Hour, c.h);
        // Weekday and day of year come through std::tm, where Sunday is 0 and 1 January is day 0,
        // so 1899-12-31 gives 0 and 364.
        const std::tm tm = DateTimeToTm(c.value);
        EXPECT_EQ(tm.tm_wday, c.wday);
        EXPECT_EQ(tm.tm_yday, c.yday);
    }
}

TEST(DateTime, RejectsInvalidFields) {
    struct Case { int y, mo, d, h, mi, s; } bad[] = {
        {2009, 2, 29, 0, 0, 0}, {1900, 2, 29, 0, 0, 0}, {2009, 13, 1, 0, 0, 0}, {2009, 0, 1, 0, 0, 0},
        {0, 1, 1, 0, 0, 0},     {2009, 1, 1, 24, 0, 0}, {2009, 1, 1, 0, 60, 0}, {2009, 1, 1, 0, 0, 60}};
    for (const auto& c : bad) {
        // Starting from 123, the output proves a failed encode leaves it unchanged.
        TDateTime r = 123;
        EXPECT_FALSE(TryEncodeDateTime({c.y, c.mo, c.d, c.h, c.mi, c.s, 0}, r)) << c.y << "-" << c.mo << "-" << c.d;
        EXPECT_EQ(r, 123);
    }
    TDateTime r = 0;
    // 2000 is a leap year because it divides by 400, unlike 1900 above.
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29, r));
}

TEST(VirtualClock, SleepsWithoutRealTimeAndKeepsExactMilliseconds) {
    VirtualClock clock(EncodeDateTime(2009, 3, 15, 14, 30, 45));
    ScopedClock scope(clock);
    const TDateTime start = GetClock().Now();
    // A thousand sleeps of 250 ms must add to exactly 250000 ms, with no rounding drift from the
    // fractional day value.
    for (int i = 0; i < 1000; ++i) GetClock().Sleep(250);
    EXPECT_EQ(MilliSecondsBetween(GetClock().Now(), start), 250000);
    EXPECT_EQ(clock.SleptMilliseconds(), 250000);
    clock.Advance(1);
    // The arguments are swapped against the line above, so the count is expected without a sign.
    EXPECT_EQ(MilliSecondsBetween(start, GetClock().Now()), 250001);
}

TEST(VirtualClock, ItsMonotonicReadingIgnoresChangesOfTheLocalTime) {
    VirtualClock clock(EncodeDateTime(2009, 3, 15, 14, 30, 45));
    const std::int64_t start = clock.MonotonicMs();
    clock.Sleep(250);
    clock.Advance(1000);
    clock.Set(EncodeDateTime(2009, 3, 15, 8, 0, 0));  // the local time put back
    clock.Sleep(5);
    // 250 + 1000 + 5 = 1255: sleeps and Advance move the monotonic reading, and Set does not.
    EXPECT_EQ(clock.MonotonicMs() - start, 1255);
    SystemClock system;
    const std::int64_t a = system.MonotonicMs();
    // The real clock can only be checked to never go back.
    EXPECT_GE(system.MonotonicMs(), a);
}

TEST(Text, ConvertsBetweenUtf8AndWindows1252) {
    const std::string ansi = Ansi("Überprüfe Port %s €");
    EXPECT_EQ(ansi, std::string("\xDC" "berpr\xFC" "fe Port %s \x80"));
    EXPECT_EQ(AnsiToUtf8(ansi), "Überprüfe Port %s €");
    EXPECT_EQ(Ansi("plain"), "plain");
    // A byte that is not valid UTF-8 is taken as already Windows-1252.
    EXPECT_EQ(Ansi("\xE4"), "\xE4");  // a lone Windows-1252 byte passes unchanged
    // A character with no Windows-1252 byte becomes a question mark.
    EXPECT_EQ(Ansi("日"), "?");
    // The comparison ignores case for Windows-1252 letters beyond ASCII, not only A to Z.
    EXPECT_TRUE(SameTextIgnoringCase(Ansi("ÄÖÜ.TXT"), Ansi("äöü.txt")));
}

TEST(Text, EncodesEveryCodePointInUtf8) {
    // Each pair sits at the edge of a UTF-8 length, from one to four bytes, up to the highest code
    // point.
    const std::pair<char32_t, std::string> cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [cp, utf8] : cases) {
        // Starting from "x" checks that the bytes are appended, not written over.
        std::string out = "x";
        AppendUtf8(out, cp);
        EXPECT_EQ(out, "x" + utf8) << std::hex << static_cast<unsigned>(cp);
    }
}

TEST(Text, TellsWellFormedUtf8FromOtherBytes) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", true},
        {"Gr\xFC\xDF\x65", false},          // Windows-1252
        {"\xC3", false},                    // cut short
        {"\xE2\x82", false},
        {"\x80", false},                    // a continuation byte alone
        {"\xC0\xAF", false},                // overlong
        {"\xE0\x80\xAF", false},
        {"\xF0\x80\x80\xAF", false},
        {"\xED\xA0\x80", false},            // a surrogate
        {"\xF4\x90\x80\x80", false},        // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x28\xAC", false},            // a broken continuation
    };
    // PrintToString shows the failing bytes escaped.
    for (const auto& [bytes, valid] : cases) EXPECT_EQ(IsValidUtf8(bytes), valid) << ::testing::PrintToString(bytes);
}
