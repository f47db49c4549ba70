#pragma once
// The update check: what to download, and the question before a large download.

namespace client {

class TClient;

class TUpdateCheck {
public:
    explicit TUpdateCheck(TClient& client) : client_(client) {}
    TUpdateCheck(const TUpdateCheck&) = delete;
    TUpdateCheck& operator=(const TUpdateCheck&) = delete;

    // Entry points the main window wires; the bodies come with the update work.
    void miSWUpdateClick() {}
    void miScannerUpdateClick() {}

    // One update check inside the caller's open session; Software asks for program files, ScannerSoftware for
    // the scanner's software.
    void CheckForUpdates(bool /*Software*/, bool /*ScannerSoftware*/) {}

private:
    [[maybe_unused]] TClient& client_;
};

}  // namespace client
