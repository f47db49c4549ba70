#pragma once
// The statistics file's lines and their order.

namespace client {

class TClient;

class TStatistics {
public:
    explicit TStatistics(TClient& client) : client_(client) {}
    TStatistics(const TStatistics&) = delete;
    TStatistics& operator=(const TStatistics&) = delete;

private:
    [[maybe_unused]] TClient& client_;
};

}  // namespace client
