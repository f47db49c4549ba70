/*
 * Routes every time reading and wait through one replaceable clock: GetClock gives the clock
 * installed by SetClock or ScopedClock, or else a file-level SystemClock. VirtualClock keeps wall
 * time as a base plus an offset in milliseconds, so Set replaces the base alone.
 */
#include "platform/Clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace platform {

namespace {
SystemClock system_clock;
Clock* current = nullptr;
// A function-local static, so the handler exists before any caller sets it; while it is empty,
// ProcessMessages does nothing.
std::function<void()>& MessageHandler() {
    static std::function<void()> handler;
    return handler;
}
}  // namespace

Clock& GetClock() { return current ? *current : system_clock; }
void SetClock(Clock* clock) { current = clock; }

TDateTime SystemClock::Now() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return UnixMsToLocalDateTime(ms);
}

std::int64_t SystemClock::MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SystemClock::Sleep(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SystemClock::ProcessMessages() {
    if (MessageHandler()) MessageHandler()();
}

void SystemClock::SetMessageHandler(std::function<void()> handler) { MessageHandler() = std::move(handler); }

VirtualClock::VirtualClock(TDateTime start) : base_ms_(DateTimeToMs(start)) {}

TDateTime VirtualClock::Now() { return MsToDateTime(base_ms_ + offset_ms_); }

// OnSleep sees the time before it moves; then wall and monotonic time both advance, so Sleep(250)
// adds 250 to each.
void VirtualClock::Sleep(unsigned milliseconds) {
    if (OnSleep) OnSleep(milliseconds);
    slept_ += milliseconds;
    ++sleeps_;
    offset_ms_ += milliseconds;
    monotonic_ms_ += milliseconds;
}

void VirtualClock::ProcessMessages() {
    ++processed_;
    if (OnProcessMessages) OnProcessMessages();
}

void VirtualClock::Advance(std::int64_t milliseconds) {
    offset_ms_ += milliseconds;
    monotonic_ms_ += milliseconds;
}

// Resetting the offset makes Now() return exactly now after any earlier Advance or Sleep; the
// monotonic reading stays where it was.
void VirtualClock::Set(TDateTime now) {
    base_ms_ = DateTimeToMs(now);
    offset_ms_ = 0;
}

// Guards must end in reverse order of construction, since each restores the pointer it saw.
ScopedClock::ScopedClock(Clock& clock) : previous_(current) { current = &clock; }
ScopedClock::~ScopedClock() { current = previous_; }

}  // namespace platform
