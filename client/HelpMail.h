#pragma once
// The help mail's contents and its hand-over to the mail program.

namespace client {

class TClient;

class THelpMail {
public:
    explicit THelpMail(TClient& client) : client_(client) {}
    THelpMail(const THelpMail&) = delete;
    THelpMail& operator=(const THelpMail&) = delete;

private:
    [[maybe_unused]] TClient& client_;
};

}  // namespace client
