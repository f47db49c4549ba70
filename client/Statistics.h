#pragma once
// The statistics file's lines and their order.

#include <string>
#include <vector>

namespace client {

class TClient;

class TStatistics {
public:
    explicit TStatistics(TClient& client) : client_(client) {}
    TStatistics(const TStatistics&) = delete;
    TStatistics& operator=(const TStatistics&) = delete;

    // The statistics file's lines, newest first, as the statistics window shows them.
    std::vector<std::string> SortedLines() { return {}; }

private:
    [[maybe_unused]] TClient& client_;
};

}  // namespace client
