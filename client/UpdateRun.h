#pragma once
// The update run: download, unpack, check, back up and move the files, load the scanner software.

namespace client {

class TClient;

class TUpdateRun {
public:
    explicit TUpdateRun(TClient& client) : client_(client) {}
    TUpdateRun(const TUpdateRun&) = delete;
    TUpdateRun& operator=(const TUpdateRun&) = delete;

private:
    [[maybe_unused]] TClient& client_;
};

}  // namespace client
