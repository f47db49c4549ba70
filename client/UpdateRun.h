#pragma once
// The update run: download, unpack, check, back up and move the files, load the scanner software.

namespace client {

class TClient;

class TUpdateRun {
public:
    explicit TUpdateRun(TClient& client) : client_(client) {}
    TUpdateRun(const TUpdateRun&) = delete;
    TUpdateRun& operator=(const TUpdateRun&) = delete;

    // Raised when the update brought a new executable of the client: the caller hands over to the launcher.
    bool FRestart = false;

private:
    [[maybe_unused]] TClient& client_;
};

}  // namespace client
