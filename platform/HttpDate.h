#pragma once
// The Date header of an HTTP reply, read strictly: only a complete date and time in one of HTTP's three
// date forms counts, and only when its fields make a real calendar date and time in a year that a
// date-time value can hold. A server clock that says anything else is no clock to set the scanner by.

#include <string_view>

#include "platform/DateTime.h"

namespace platform {

// Reads one of
//   "Sun, 06 Nov 1994 08:49:37 GMT"   (the preferred form)
//   "Sunday, 06-Nov-94 08:49:37 GMT"  (the obsolete form with a two-digit year)
//   "Sun Nov  6 08:49:37 1994"        (the C library's form)
// into calendar fields in UTC, milliseconds 0. Surrounding blanks and tabs are ignored; names are matched
// exactly, as HTTP spells them. A two-digit year is taken in current_year's century, or in the century
// before when that would put it more than 50 years ahead. False for anything else: a missing or extra part, an impossible date (31 February), a
// leap second, a year outside 1 to 9999.
bool TryParseHttpDate(std::string_view text, int current_year, DateTimeFields& utc);

}  // namespace platform
