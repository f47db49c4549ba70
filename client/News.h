#pragma once
// The news window's behaviour: loading the news files, paging, deleting.

namespace client {

class TClient;

class TNews {
public:
    explicit TNews(TClient& client) : client_(client) {}
    TNews(const TNews&) = delete;
    TNews& operator=(const TNews&) = delete;

    // Reads the news files of the program folder into the message list anew (at start and after an update).
    void LoadMessages() {}

private:
    [[maybe_unused]] TClient& client_;
};

}  // namespace client
