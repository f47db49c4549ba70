// panel-server: plays the panel server on 127.0.0.1 for the demo.
//   panel-server [--port N] [--folder DIR] [--no-date] [--maintenance TEXT]
// Port 0 (the default) takes a free port; the address is printed as "listening on 127.0.0.1:PORT".
// Files of DIR are served under /files/; the update list is DIR/client_filelist.txt ("{server}" replaced by
// the address) or, without it, a list of DIR's *.cab files. Every envelope it accepts is printed, with the
// device id it came with, so that the demo shows the barcodes arriving. Ends on SIGINT or SIGTERM.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "tools/panel-server/PanelServer.h"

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
    if (!server.Start(port)) {
        std::fprintf(stderr, "panel-server: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("listening on %s\n", server.HostPort().c_str());
    std::fflush(stdout);
    // Between signals, print what arrived: an envelope is accepted when its device id checks out.
    std::size_t seen = 0;
    const timespec poll{0, 200 * 1000 * 1000};
    while (sigtimedwait(&signals, nullptr, &poll) < 0) {
        const auto requests = server.Requests();
        for (; seen < requests.size(); ++seen) {
            const auto& r = requests[seen];
            if (r.Method != "POST" || r.Path != server.SendPage || !r.DeviceIdValid.value_or(false)) continue;
            std::printf("envelope accepted (%s, %zu bytes):\n%s\n", r.Query.c_str(), r.Body.size(), r.Body.c_str());
            std::fflush(stdout);
        }
    }
    server.Stop();
    return 0;
}
