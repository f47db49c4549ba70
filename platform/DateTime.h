#pragma once
// Date-time values as the files and the scanner link keep them: days since 1899-12-30 in local time,
// the time of day as the fraction; 0 stands for "none" where a caller says so.

#include <cstdint>
#include <ctime>

namespace platform {

using TDateTime = double;

struct DateTimeFields {
    int Year = 0, Month = 0, Day = 0;
    int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

constexpr int UnixEpochDays = 25569;  // 1970-01-01 as a date-time value

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for a month outside 1..12
// Valid dates are those of years 1 to 9999; valid times have hours 0..23, minutes and seconds 0..59,
// milliseconds 0..999.
bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int minute, int second, int millisecond);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result);
bool TryEncodeDateTime(const DateTimeFields& fields, TDateTime& result);
// The Encode forms return 0 for invalid fields.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond = 0);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond = 0);
// Fields of a value, rounded to the nearest millisecond.
DateTimeFields DecodeDateTime(TDateTime value);

// Whole milliseconds since 1899-12-30 (rounded), and back. Differences of such counts are exact.
std::int64_t DateTimeToMs(TDateTime value);
TDateTime MsToDateTime(std::int64_t ms);
// Whole milliseconds between two values, as an absolute value.
std::int64_t MilliSecondsBetween(TDateTime a, TDateTime b);

// The calendar fields of a value as the C library's broken-down time (week day and year day filled in,
// daylight saving time left to the library).
std::tm DateTimeToTm(TDateTime value);

// Calendar time (milliseconds since 1970 UTC) to and from local date-time values, through the
// system's time-zone rules.
TDateTime UnixMsToLocalDateTime(std::int64_t unix_ms);
std::int64_t LocalDateTimeToUnixMs(TDateTime value);
// The same without a time zone: calendar fields taken as they are.
TDateTime UnixMsToDateTimeUtc(std::int64_t unix_ms);

}  // namespace platform
