#pragma once
// The scanner search, the port pop-up and the volume actions.

namespace client {

class TClient;

class TScannerSearch {
public:
    explicit TScannerSearch(TClient& client) : client_(client) {}
    TScannerSearch(const TScannerSearch&) = delete;
    TScannerSearch& operator=(const TScannerSearch&) = delete;

private:
    [[maybe_unused]] TClient& client_;
};

}  // namespace client
