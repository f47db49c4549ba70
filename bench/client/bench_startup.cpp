// The client's start: from the process start to its main window shown, and its resident memory once the
// window shows, side by side in each iteration with the floor, a bare Qt program that only shows an empty
// main window. Both run on a virtual display (Xvfb) of the benchmark's own; a window counts as shown when
// the display maps it.
// Counters, medians over the iterations: start time as a multiple of the floor's (aim: 1.5 or less), both
// start times, the floor's start with the client's libraries loaded too (what the dependency stack would
// cost if it were all loaded at start; the client opens libcurl and libcrypto only on first use), and
// resident memory in MB (aim: under 80). Run by hand: build/bench/bench_client_bench_startup

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace sfs = std::filesystem;

pid_t Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> raw;
    for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// A virtual display for the whole run.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        // -displayfd: the server picks a free display and writes its number to the descriptor. -noreset: the
        // server would otherwise reset whenever the last program of a round has left, under the next one.
        std::vector<std::string> argv{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                      "800x600x24", "-nolisten", "tcp", "-noreset"};
        pid_ = Spawn(argv);
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) throw std::runtime_error("Xvfb gave no display");
        setenv("DISPLAY", (":" + number).c_str(), 1);
        unsetenv("QT_QPA_PLATFORM");
        unsetenv("WAYLAND_DISPLAY");
    }
    ~VirtualDisplay() { Stop(pid_); }

private:
    pid_t pid_ = -1;
};

// A session bus, as a desktop has one: without it every Qt program first tries to start one.
class SessionBus {
public:
    SessionBus() {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        pid_ = Spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(fds[1])});
        close(fds[1]);
        std::string address;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') address += c;
        close(fds[0]);
        if (address.empty()) throw std::runtime_error("dbus-daemon gave no address");
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SessionBus() { Stop(pid_); }

private:
    pid_t pid_ = -1;
};

// Watches the display for a top-level window with the given title to be mapped.
class MapWatch {
public:
    MapWatch() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) throw std::runtime_error("no display");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    ~MapWatch() { xcb_disconnect(connection_); }

    // The moment the window was mapped; throws when none came in time.
    Clock::time_point WaitFor(const std::string& title) {
        const auto limit = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < limit) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection_);
            if (!event) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            const auto when = Clock::now();
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
            std::free(event);
            if (mapped && Title(window) == title) return when;
        }
        throw std::runtime_error("no window \"" + title + "\" was shown");
    }

private:
    std::string Title(xcb_window_t window) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        if (!reply) return {};
        std::string title(static_cast<const char*>(xcb_get_property_value(reply)),
                          static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
        return title;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
};

double ResidentMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Start {
    double milliseconds;
    double megabytes;
};

Start Measure(MapWatch& watch, const std::vector<std::string>& argv, const std::string& title) {
    const auto started = Clock::now();
    const pid_t pid = Spawn(argv);
    const auto shown = watch.WaitFor(title);
    // Memory once the window has painted and the start-up work after the show has run.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double megabytes = ResidentMegabytes(pid);
    Stop(pid);
    return {std::chrono::duration<double, std::milli>(shown - started).count(), megabytes};
}

void BM_ClientStartAgainstFloor(benchmark::State& state) {
    VirtualDisplay display;
    SessionBus bus;
    MapWatch watch;
    // A program folder of the client's own, with the shipped settings and no serial ports.
    testsupport::TempDir program, runtime, ports;
    sfs::copy_file(TERVIO_CLIENT_PROGRAM, program.path() / "Tervio-Client");
    sfs::copy_file(sfs::path(TERVIO_CLIENT_PROGRAM).parent_path() / "Tervio-Client.dat",
                   program.path() / "Tervio-Client.dat");
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    setenv("TERVIO_COM_DIR", ports.path().c_str(), 1);
    setenv("TERVIO_PORT_REGISTRY", program.file("ports.ini").c_str(), 1);
    const std::vector<std::string> client{program.file("Tervio-Client"), program.folder()};
    const std::vector<std::string> floor{TERVIO_FLOOR_PROGRAM};
    const std::vector<std::string> floorDeps{TERVIO_FLOOR_DEPS_PROGRAM};

    std::vector<double> clientMs, floorMs, clientMb, floorMb, depsMs;
    for (auto _ : state) {
        depsMs.push_back(Measure(watch, floorDeps, "Floor").milliseconds);
        const Start f = Measure(watch, floor, "Floor");
        const Start c = Measure(watch, client, "Tervio-Client");
        state.SetIterationTime(c.milliseconds / 1000.0);
        floorMs.push_back(f.milliseconds), clientMs.push_back(c.milliseconds);
        floorMb.push_back(f.megabytes), clientMb.push_back(c.megabytes);
    }
    // Medians: a start that another process on the machine delays is not the program's cost.
    state.counters["start_vs_floor"] = Median(clientMs) / Median(floorMs);
    state.counters["client_ms"] = Median(clientMs);
    state.counters["floor_ms"] = Median(floorMs);
    // The floor with the client's libraries loaded: the share of the start the dependency stack takes.
    state.counters["floor_with_libs_ms"] = Median(depsMs);
    state.counters["client_rss_MB"] = Median(clientMb);
    state.counters["floor_rss_MB"] = Median(floorMb);
}
BENCHMARK(BM_ClientStartAgainstFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

}  // namespace

BENCHMARK_MAIN();
