/*
 * Converts between calendar fields and TDateTime, a day count from 1899-12-30 whose fraction is
 * the time of day, and between TDateTime and Unix milliseconds in UTC or local time. Encoding
 * validates the fields, then adds a day number from DaysFromCivil to a millisecond fraction.
 * Decoding truncates to the day, rounds the fraction to whole milliseconds and splits it back into
 * fields. The Encode functions return 0 for invalid input, while the Try forms report failure.
 * Dates before day 0 keep a fraction that runs forward, so the sign of the value is handled
 * wherever date and time are joined or split.
 */
#include "platform/DateTime.h"

#include <cmath>
#include <ctime>

namespace platform {

namespace {

constexpr std::int64_t MsPerDay = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day last, so January and February belong to the
    // previous year; a 400-year era has 146097 days.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: z is days since 1970-01-01, split into a 400-year era, a year of era
// and a March-based day of year.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool IsValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second, int millisecond) {
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 && millisecond >= 0 &&
           millisecond < 1000;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    if (!IsValidDate(year, month, day)) return false;
    // Adding UnixEpochDays turns days since 1970 into days since day 0; only years 1 to 9999 get
    // this far.
    result = static_cast<TDateTime>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                                    UnixEpochDays);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result) {
    if (!IsValidTime(hour, minute, second, millisecond)) return false;
    const std::int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
    // E.g. 12:00:00.000 is 43200000 ms, giving 0.5.
    result = static_cast<TDateTime>(ms) / MsPerDay;
    return true;
}

bool TryEncodeDateTime(const DateTimeFields& f, TDateTime& result) {
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(f.Year, f.Month, f.Day, date) || !TryEncodeTime(f.Hour, f.Minute, f.Second, f.MilliSecond, time))
        return false;
    // Before 1899-12-30 the fraction still counts forward from midnight, as the file format has it.
    result = date >= 0 ? date + time : date - time;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime r = 0;
    // Invalid fields give 0, the same value as midnight of day 0.
    return TryEncodeDate(year, month, day, r) ? r : 0;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    TDateTime r = 0;
    return TryEncodeTime(hour, minute, second, millisecond, r) ? r : 0;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    TDateTime r = 0;
    return TryEncodeDateTime({year, month, day, hour, minute, second, millisecond}, r) ? r : 0;
}

DateTimeFields DecodeDateTime(TDateTime value) {
    // E.g. -1.25: days is -1 and the fraction 0.25 gives 06:00 on 1899-12-29.
    std::int64_t days = static_cast<std::int64_t>(std::trunc(value));
    std::int64_t ms = std::llround(std::fabs(value - static_cast<double>(days)) * MsPerDay);
    // The fraction counts forward from the day's midnight on both sides of day 0, so a time that rounds
    // up to the next midnight is always the following day.
    if (ms >= MsPerDay) {
        // E.g. 1.9999999999 rounds to 86400000 ms and becomes day 2 at 00:00.
        ms -= MsPerDay;
        days += 1;
    }
    DateTimeFields f;
    CivilFromDays(days - UnixEpochDays, f.Year, f.Month, f.Day);
    f.Hour = static_cast<int>(ms / 3600000);
    f.Minute = static_cast<int>(ms / 60000 % 60);
    f.Second = static_cast<int>(ms / 1000 % 60);
    f.MilliSecond = static_cast<int>(ms % 1000);
    return f;
}

// Rounds to the nearest millisecond; the count runs from day 0, not from the Unix epoch.
std::int64_t DateTimeToMs(TDateTime value) { return std::llround(value * static_cast<double>(MsPerDay)); }

TDateTime MsToDateTime(std::int64_t ms) { return static_cast<TDateTime>(ms) / static_cast<double>(MsPerDay); }

std::int64_t MilliSecondsBetween(TDateTime a, TDateTime b) {
    const std::int64_t d = DateTimeToMs(a) - DateTimeToMs(b);
    return d < 0 ? -d : d;
}

TDateTime UnixMsToLocalDateTime(std::int64_t unix_ms) {
    // C++ division truncates toward zero, so a negative remainder is moved into the previous
    // second: -1 ms becomes second -1 plus 999 ms.
    std::int64_t secs = unix_ms / 1000;
    std::int64_t rest = unix_ms % 1000;
    if (rest < 0) {
        rest += 1000;
        --secs;
    }
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    // localtime_r applies the process's time zone and daylight saving, unlike UnixMsToDateTimeUtc.
    localtime_r(&t, &tm);
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                          static_cast<int>(rest));
}

std::tm DateTimeToTm(TDateTime value) {
    const DateTimeFields f = DecodeDateTime(value);
    std::tm tm{};
    tm.tm_year = f.Year - 1900;
    tm.tm_mon = f.Month - 1;
    tm.tm_mday = f.Day;
    tm.tm_hour = f.Hour;
    tm.tm_min = f.Minute;
    tm.tm_sec = f.Second;
    // Day 0 (1899-12-30) was a Saturday. The day number comes from the decoded date: before day 0 the
    // value's integer part is the date and its fraction runs forward, so flooring the value would give the
    // day before.
    TDateTime date = 0, new_year = 0;
    if (TryEncodeDate(f.Year, f.Month, f.Day, date) && TryEncodeDate(f.Year, 1, 1, new_year)) {
        const auto days = static_cast<long long>(date);
        // The double modulo keeps negative day numbers in 0..6: day 0 gives 6 (Saturday, with
        // Sunday as 0), and day -1 gives 5.
        tm.tm_wday = static_cast<int>(((days + 6) % 7 + 7) % 7);
        tm.tm_yday = static_cast<int>(days - static_cast<long long>(new_year));
    }
    // -1 lets mktime decide whether daylight saving applies.
    tm.tm_isdst = -1;
    return tm;
}

std::int64_t LocalDateTimeToUnixMs(TDateTime value) {
    std::tm tm = DateTimeToTm(value);
    // mktime works in whole seconds, so the milliseconds are added back from a second decode.
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000 + DecodeDateTime(value).MilliSecond;
}

TDateTime UnixMsToDateTimeUtc(std::int64_t unix_ms) {
    // Shifts Unix milliseconds to the day-0 origin with no time-zone correction.
    return MsToDateTime(unix_ms + static_cast<std::int64_t>(UnixEpochDays) * MsPerDay);
}

}  // namespace platform
