#pragma once
// The one clock through which every wait of both programs goes. Tests install a VirtualClock so that
// pacing, pauses and retries cost no real time.

#include <cstdint>
#include <functional>

#include "platform/DateTime.h"

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Local time, days since 1899-12-30.
    virtual TDateTime Now() = 0;
    // Milliseconds on a scale that only moves forward, unaffected by changes of the local time: for measuring
    // how long something took.
    virtual std::int64_t MonotonicMs() = 0;
    virtual void Sleep(unsigned milliseconds) = 0;
    // Lets pending window messages run (a no-op below the windows).
    virtual void ProcessMessages() = 0;
};

// The clock in force; the system clock unless a test has installed another.
Clock& GetClock();
// Installs a clock (nullptr: the system clock again). The caller keeps ownership.
void SetClock(Clock* clock);

class SystemClock final : public Clock {
public:
    TDateTime Now() override;
    std::int64_t MonotonicMs() override;
    void Sleep(unsigned milliseconds) override;
    void ProcessMessages() override;
    // The windows set this to their event loop's processing; empty below the windows.
    static void SetMessageHandler(std::function<void()> handler);
};

// A clock that stands still until it is advanced, by hand or by Sleep. Time is kept in whole
// milliseconds so that differences of its readings are exact. Its monotonic reading moves with Advance and
// Sleep, and Set (a change of the local time) leaves it alone.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(TDateTime start = EncodeDateTime(2009, 3, 15, 12, 0, 0, 0));
    TDateTime Now() override;
    std::int64_t MonotonicMs() override { return monotonic_ms_; }
    void Sleep(unsigned milliseconds) override;
    void ProcessMessages() override;

    void Advance(std::int64_t milliseconds);
    void Set(TDateTime now);
    // Sum of all Sleep calls, and the number of calls, since construction.
    std::int64_t SleptMilliseconds() const { return slept_; }
    int SleepCount() const { return sleeps_; }
    int ProcessMessagesCount() const { return processed_; }
    // Called on every Sleep with its argument, before time moves (tests use it to act "meanwhile").
    std::function<void(unsigned)> OnSleep;
    std::function<void()> OnProcessMessages;

private:
    std::int64_t base_ms_;
    std::int64_t offset_ms_ = 0;
    std::int64_t monotonic_ms_ = 0;
    std::int64_t slept_ = 0;
    int sleeps_ = 0;
    int processed_ = 0;
};

// Installs a clock for the lifetime of the guard.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

}  // namespace platform
