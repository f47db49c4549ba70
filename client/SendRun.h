#pragma once
// The send-barcodes run, the page actions and the server's reply.

namespace client {

class TClient;

class TSendRun {
public:
    explicit TSendRun(TClient& client) : client_(client) {}
    TSendRun(const TSendRun&) = delete;
    TSendRun& operator=(const TSendRun&) = delete;

private:
    [[maybe_unused]] TClient& client_;
};

}  // namespace client
