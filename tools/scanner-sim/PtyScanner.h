#pragma once
// A ScannerDevice behind a pseudo-terminal, in real time: a thread polls the master side, hands the bytes
// to the device and writes its answers back at once (honouring the device's own delays), well within the
// client's pacing window. Before it answers, it checks through the master side that the client has put the
// line into raw mode with eight data bits; a request on a line set up otherwise is not answered.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "tools/scanner-sim/ScannerDevice.h"

namespace scannersim {

class PtyScanner {
public:
    explicit PtyScanner(ScannerDevice device = ScannerDevice());
    ~PtyScanner();
    PtyScanner(const PtyScanner&) = delete;
    PtyScanner& operator=(const PtyScanner&) = delete;

    // The device path the client opens (/dev/pts/N).
    const std::string& SlavePath() const { return slave_path_; }

    // Runs fn on the device while the serving thread keeps its hands off it.
    template <class F>
    auto WithDevice(F&& fn) {
        std::lock_guard<std::mutex> lock(mutex_);
        return fn(device_);
    }

    // Requests that arrived while the line was not raw with eight data bits, and what was wrong the last time.
    int SettingsViolations() const { return violations_.load(); }
    std::string LastViolation() const;

    void Stop();

private:
    void Serve();
    std::string CheckLine() const;

    ScannerDevice device_;
    mutable std::mutex mutex_;
    int master_ = -1;
    int slave_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::string slave_path_;
    std::atomic<int> violations_{0};
    std::string last_violation_;
    std::thread thread_;
};

}  // namespace scannersim
