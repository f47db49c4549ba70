#pragma once
// The launcher's first act, before any window: wait for a client that hands over to it to end.

namespace launcher {

// The name of the lock that a client holds from the moment it starts the launcher until its last clean-up.
inline constexpr const char* ClientEndingMutexName = "Dalvek Client is running but ending!";
// A hung client must not block every later start: the wait gives up after five minutes.
inline constexpr unsigned ClientEndingWaitLimitMs = 5 * 60 * 1000;

enum class TClientWait {
    NotHandingOver,  // no client held the lock: no wait
    Ended,           // the handing-over client released the lock (or ended without releasing it)
    TimedOut,        // the client still held the lock when the limit ran out
    Failed,          // the lock could not be looked at (no usable runtime folder): no wait
};

// Waits for the client that hands over, at most limitMs. A client that runs normally is not waited for.
TClientWait WaitForClientExit(unsigned limitMs = ClientEndingWaitLimitMs);

}  // namespace launcher
