#pragma once
// The send-barcodes run, the page actions and the server's reply.

namespace client {

class TClient;

class TSendRun {
public:
    explicit TSendRun(TClient& client) : client_(client) {}
    TSendRun(const TSendRun&) = delete;
    TSendRun& operator=(const TSendRun&) = delete;

    // Entry points the main window wires; the bodies come with the send run's work.
    void caSendBarcodesExecute() {}
    void caOpenDiaryExecute() {}
    void caVareloPanelExecute() {}
    void caOpenFAQExecute() {}

private:
    [[maybe_unused]] TClient& client_;
};

}  // namespace client
