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

private:
    [[maybe_unused]] TClient& client_;
};

}  // namespace client
