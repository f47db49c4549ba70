#pragma once
// The help mail's contents and its hand-over to the mail program.

namespace client {

class TClient;

class THelpMail {
public:
    explicit THelpMail(TClient& client) : client_(client) {}
    THelpMail(const THelpMail&) = delete;
    THelpMail& operator=(const THelpMail&) = delete;

    // Entry point the main window wires; the body comes with the help mail's work.
    void caSendHelpMailExecute() {}

private:
    [[maybe_unused]] TClient& client_;
};

}  // namespace client
