/*
 * Fills TimeZoneState from glibc by re-reading TZ, turning the clock's present instant into Unix
 * seconds and asking localtime_r for that instant's offset and daylight flag.
 */
#include "platform/TimeZone.h"

#include <ctime>

#include "platform/Clock.h"
#include "platform/DateTime.h"

namespace platform {

bool GetTimeZoneState(TimeZoneState& state) {
    tzset();
    const std::int64_t unix_ms = LocalDateTimeToUnixMs(GetClock().Now());
    const time_t now = static_cast<time_t>(unix_ms / 1000);
    tm local{};
    if (!localtime_r(&now, &local)) return false;
    const int offset_minutes = static_cast<int>(local.tm_gmtoff / 60);
    state = TimeZoneState{};
    state.HasDaylight = daylight != 0;
    state.DaylightInForce = local.tm_isdst > 0;
    if (state.DaylightInForce) {
        // glibc keeps the standard offset of the zone's rules in `timezone` (seconds west of UTC).
        state.Bias = static_cast<int>(timezone / 60);
        // Example: a zone at UTC+1 in summer has tm_gmtoff 7200, so offset_minutes is 120, and
        // timezone is -3600, so Bias is -60 and DaylightBias is -120 - (-60) = -60.
        state.DaylightBias = -offset_minutes - state.Bias;
    } else {
        state.Bias = -offset_minutes;
        state.DaylightBias = state.HasDaylight ? -60 : 0;
    }
    return true;
}

}  // namespace platform
