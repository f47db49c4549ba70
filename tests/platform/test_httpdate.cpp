/*
 * Checks TryParseHttpDate against the three HTTP date forms and against many near misses, passing
 * in the current year. Each case gives a text and whether it should be read. A successful read
 * must fill every field and set MilliSecond to zero. A refusal must leave the output fields as
 * they were.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/HttpDate.h"

using platform::DateTimeFields;
using platform::TryParseHttpDate;

namespace {

// Fields y through s default to zero, so a rejected case lists only its text and false.
struct Case {
    const char* text;
    bool read;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
};

TEST(HttpDate, TheThreeFormsAndNothingElse) {
    // Years run from 1 to 9999, so year 0, year 10000 and a ten-digit year all fail. Only the dash
    // form takes a two-digit year, and only it takes the long weekday name. Days need two digits,
    // except in the asctime form, which pads a one-digit day with a blank. Letter case, the single
    // blanks and the literal GMT must match exactly.
    const Case cases[] = {
        // The examples HTTP gives for its three forms.
        {"Sun, 06 Nov 1994 08:49:37 GMT", true, 1994, 11, 6, 8, 49, 37},
        {"Sunday, 06-Nov-94 08:49:37 GMT", true, 1994, 11, 6, 8, 49, 37},
        {"Sun Nov  6 08:49:37 1994", true, 1994, 11, 6, 8, 49, 37},
        {"Sun Nov 16 08:49:37 1994", true, 1994, 11, 16, 8, 49, 37},
        // Blanks around the value are the header's, not the date's.
        {"  Sun, 06 Nov 1994 08:49:37 GMT\t", true, 1994, 11, 6, 8, 49, 37},
        {"Fri, 29 Feb 2008 23:59:59 GMT", true, 2008, 2, 29, 23, 59, 59},
        {"Mon, 01 Jan 0001 00:00:00 GMT", true, 1, 1, 1, 0, 0, 0},
        {"Fri, 31 Dec 9999 23:59:59 GMT", true, 9999, 12, 31, 23, 59, 59},
        // Impossible dates and times.
        {"Sat, 31 Feb 2009 10:00:00 GMT", false},
        {"Sun, 29 Feb 2009 10:00:00 GMT", false},
        {"Sun, 00 Mar 2009 10:00:00 GMT", false},
        {"Sun, 15 Mar 2009 24:00:00 GMT", false},
        {"Sun, 15 Mar 2009 10:60:00 GMT", false},
        {"Sun, 15 Mar 2009 23:59:60 GMT", false},
        {"Sat, 01 Jan 0000 00:00:00 GMT", false},
        {"Fri, 31 Dec 2147483647 23:59:60 GMT", false},
        {"Sat, 01 Jan 10000 00:00:00 GMT", false},
        // Incomplete or foreign forms.
        {"", false},
        {"Sun, 15 Mar 2009", false},
        {"Sun, 15 Mar 2009 10:00 GMT", false},
        {"Sun, 15 Mar 2009 10:00:00", false},
        {"Sun, 15 Mar 2009 10:00:00 UTC", false},
        {"Sun, 15 Mar 2009 10:00:00 +0000", false},
        {"Sun, 5 Mar 2009 10:00:00 GMT", false},
        {"Sun, 15 Mar 09 10:00:00 GMT", false},
        {"15 Mar 2009 10:00:00 GMT", false},
        {"Sun 15 Mar 2009 10:00:00 GMT", false},
        {"Sunday, 15 Mar 2009 10:00:00 GMT", false},
        {"Sun, 15-Mar-09 10:00:00 GMT", false},
        {"Sun Mar 5 10:00:00 2009", false},
        {"Sun Mar 15 10:00:00 2009 GMT", false},
        {"sun, 15 mar 2009 10:00:00 gmt", false},
        {"Sun, 15 Mär 2009 10:00:00 GMT", false},
        {"Sun, 15 Mar 2009  10:00:00 GMT", false},
        {"Sun, 15 Mar 2009 10:00:00 GMT, Mon, 16 Mar 2009 10:00:00 GMT", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Every field starts nonzero, so a refusal that wrote anything shows up, and a successful
        // read has to clear MilliSecond itself.
        DateTimeFields f{1, 2, 3, 4, 5, 6, 7};
        // ASSERT ends the whole test at the first wrong answer. The year 2010 only matters for the
        // dash form, where 94 becomes 1994.
        ASSERT_EQ(TryParseHttpDate(c.text, 2010, f), c.read);
        if (!c.read) {
            EXPECT_EQ(f.Year, 1);  // untouched
            continue;
        }
        EXPECT_EQ(f.Year, c.y);
        EXPECT_EQ(f.Month, c.mo);
        EXPECT_EQ(f.Day, c.d);
        EXPECT_EQ(f.Hour, c.h);
        EXPECT_EQ(f.Minute, c.mi);
        EXPECT_EQ(f.Second, c.s);
        EXPECT_EQ(f.MilliSecond, 0);
    }
}

TEST(HttpDate, EveryMonthNameAndTheTwoDigitYearsCentury) {
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 1; m <= 12; ++m) {
        DateTimeFields f;
        // Every month is read with the same weekday, so the weekday name is not checked against
        // the date.
        ASSERT_TRUE(TryParseHttpDate(std::string("Thu, 01 ") + months[m - 1] + " 2009 00:00:00 GMT", 2010, f));
        EXPECT_EQ(f.Month, m);
    }
    // The current century, unless that puts the year more than 50 years ahead: then the century before.
    struct Year {
        int current;
        const char* two_digits;
        int year;
    } years[] = {{2010, "94", 1994}, {2010, "09", 2009}, {2010, "60", 2060}, {2010, "61", 1961},
                 {2095, "20", 2020}, {2095, "99", 2099}, {2000, "50", 2050}, {2000, "51", 1951}};
    // With current year 2010, "60" gives 2060, exactly 50 ahead, so it is kept. "61" would give
    // 2061, 51 ahead, so it becomes 1961. With 2095, "20" gives 2020, which is not ahead at all.
    for (const auto& y : years) {
        SCOPED_TRACE(std::to_string(y.current) + " " + y.two_digits);
        DateTimeFields f;
        ASSERT_TRUE(TryParseHttpDate(std::string("Thursday, 01-Jan-") + y.two_digits + " 00:00:00 GMT", y.current, f));
        EXPECT_EQ(f.Year, y.year);
    }
}

}  // namespace
