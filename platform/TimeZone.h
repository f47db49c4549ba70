#pragma once
// The system's time-zone state at the clock's present instant, in the terms the server link converts
// with: bias in minutes (UTC = local time + bias) and the extra bias while daylight saving time is in force.

namespace platform {

struct TimeZoneState {
    int Bias = 0;          // minutes, standard time: UTC = local + Bias
    int DaylightBias = 0;  // minutes added to Bias while daylight saving time is in force (usually -60)
    bool HasDaylight = false;
    bool DaylightInForce = false;
};

// Re-reads the zone rules (TZ) and gives the state at platform::GetClock().Now(). False when the state
// cannot be had.
bool GetTimeZoneState(TimeZoneState& state);

}  // namespace platform
