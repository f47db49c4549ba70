// Start to the client's main window on screen: through the launcher (empty update folder), against the
// client started directly, and against a program that shows one bare Qt window. The launcher should add no
// more than the start of one bare window. Needs an X display, and a session bus so that no program waits for
// one to be started on its behalf:
//
//   xvfb-run -a dbus-run-session -- build/bench/bench_launcher_bench_start

#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <xcb/xcb.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/Shell.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace stdfs = std::filesystem;
using testsupport::ProcessesOf;

namespace {

using Clock = std::chrono::steady_clock;

std::string BinDir() {
    const stdfs::path self = stdfs::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "bin").string();
}

// Watches the display for top-level windows being mapped.
class MapWatcher {
public:
    MapWatcher() : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
    }
    ~MapWatcher() { xcb_disconnect(c_); }
    bool Ok() const { return !xcb_connection_has_error(c_); }

    // Waits until a window titled title is mapped; false after timeout.
    bool WaitForWindow(const std::string& title, std::chrono::milliseconds timeout) {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                std::free(event);
                if (mapped && Title(window) == title) return true;
            }
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&fd, 1, 10);
        }
        return false;
    }

private:
    std::string Title(xcb_window_t window) {
        auto cookie = xcb_get_property(c_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c_, cookie, nullptr);
        if (!reply) return {};
        std::string title(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        std::free(reply);
        return title;
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

// A program folder with both programs, default settings, an empty update folder, no scanner.
struct ProgramFolder {
    ProgramFolder() {
        stdfs::permissions(runtime.path(), stdfs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        setenv("TERVIO_COM_DIR", ports.path().c_str(), 1);
        setenv("TERVIO_PORT_REGISTRY", (ports.path() / "registry.ini").c_str(), 1);
        for (const char* name : {"Tervio-Client", "Tervio-Client.p7s", "Tervio-Launcher", "Tervio-Launcher.p7s"}) {
            stdfs::copy_file(BinDir() + "/" + name, dir.file(name));
        }
        dir.write("Tervio-Client.dat", "");
        stdfs::create_directories(dir.path() / "Update");
    }
    testsupport::TempDir runtime, ports, dir;
};

// The mean seconds of the reference runs, for the ratios of the launcher's run.
double bare_mean = 0, direct_mean = 0;

double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

enum class Way { BareWindow, ClientDirectly, ThroughLauncher };

// Start to a mapped window titled "Tervio-Client"; what was started is ended outside the timing.
void StartToWindow(benchmark::State& state, Way way) {
    ProgramFolder folder;
    MapWatcher watcher;
    if (!watcher.Ok()) {
        state.SkipWithError("needs an X display: run under xvfb-run");
        return;
    }
    const std::string bare =
        (stdfs::read_symlink("/proc/self/exe").parent_path() / "bench_launcher_bare_window").string();
    const std::string client = folder.dir.file("Tervio-Client");
    const std::string program = way == Way::BareWindow       ? bare
                                : way == Way::ClientDirectly ? client
                                                             : folder.dir.file("Tervio-Launcher");
    std::vector<std::string> args;
    if (way == Way::ClientDirectly) args.push_back(folder.dir.folder());
    const std::string ends = way == Way::BareWindow ? bare : client;

    std::vector<double> seconds;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!platform::StartProgram(program, args, folder.dir.folder()) ||
            !watcher.WaitForWindow("Tervio-Client", std::chrono::seconds(30))) {
            state.SkipWithError("no window came up");
            break;
        }
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        seconds.push_back(s);
        for (pid_t pid : ProcessesOf(ends)) ::kill(pid, SIGKILL);
        while (!ProcessesOf(ends).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double mean = Mean(seconds);
    if (way == Way::BareWindow) bare_mean = mean;
    if (way == Way::ClientDirectly) direct_mean = mean;
    if (way == Way::ThroughLauncher && bare_mean > 0 && direct_mean > 0) {
        state.counters["x_direct"] = mean / direct_mean;
        state.counters["added_per_bare_window"] = (mean - direct_mean) / bare_mean;
    }
}

void BM_BareQtWindow(benchmark::State& state) { StartToWindow(state, Way::BareWindow); }
void BM_ClientStartedDirectly(benchmark::State& state) { StartToWindow(state, Way::ClientDirectly); }
void BM_ClientThroughLauncher(benchmark::State& state) { StartToWindow(state, Way::ThroughLauncher); }

}  // namespace

// In this order: the launcher's run reports its ratios to the two before it.
BENCHMARK(BM_BareQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ClientStartedDirectly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ClientThroughLauncher)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
