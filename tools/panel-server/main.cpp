// panel-server: plays the panel server on 127.0.0.1 for the demo.
//   panel-server [--port N] [--folder DIR] [--no-date] [--maintenance TEXT]
// Port 0 (the default) takes a free port; the address is printed as "listening on 127.0.0.1:PORT".
// Files of DIR are served under /files/; the update list is DIR/client_filelist.txt ("{server}" replaced by
// the address) or, without it, a list of DIR's *.cab files, which carries each cabinet's zlib CRC-32 and so
// serves downloads only: the client checks its own CRC-32 of the file inside and installs none of them.
// Every envelope it accepts is printed: a line "accepted envelope: deviceid=... items=N reply=...", then the
// envelope's text (Windows-1252 shown as UTF-8) and an empty line. Ends on SIGINT or SIGTERM.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/Text.h"
#include "tools/panel-server/PanelServer.h"

namespace {

int ItemCount(const std::string& envelope) {
    int items = 0;
    for (std::size_t at = envelope.find("<item "); at != std::string::npos; at = envelope.find("<item ", at + 1)) ++items;
    return items;
}

void PrintAccepted(const panelserver::RecordedRequest& post, const std::string& reply) {
    static std::mutex output;
    std::lock_guard<std::mutex> guard(output);
    const std::string deviceid = panelserver::QueryValue(post.Query, "deviceid").value_or("");
    std::printf("accepted envelope: deviceid=%s items=%d reply=%s\n", deviceid.c_str(), ItemCount(post.Body),
                reply.substr(0, 12).c_str());
    const std::string text = platform::AnsiToUtf8(post.Body);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string folder = ".";
    bool date = true;
    std::string maintenance;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--port" && has_value) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--folder" && has_value) {
            folder = argv[++i];
        } else if (arg == "--maintenance" && has_value) {
            maintenance = argv[++i];
        } else if (arg == "--no-date") {
            date = false;
        } else {
            std::fprintf(stderr, "usage: %s [--port N] [--folder DIR] [--no-date] [--maintenance TEXT]\n", argv[0]);
            return 2;
        }
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    panelserver::PanelServer server(folder);
    server.SetDateHeader(date);
    server.SetMaintenanceBody(maintenance);
    server.SetOnEnvelopeAccepted(PrintAccepted);
    if (!server.Start(port)) {
        std::fprintf(stderr, "panel-server: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("listening on %s\n", server.HostPort().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    server.Stop();
    return 0;
}
