// A client's send run in a process of its own, for the crash tests: it starts a client in the program
// folder given (its settings files say where the server and the scanner's port are), runs "Barcodes senden"
// as the user would, and kills itself with SIGKILL at a given step.
//
//   client_send_run_driver FOLDER KILL_AT TRACE_FILE [found] [fail=N [failruns=R]]
//
// Steps are the port operations (before a frame's write "W", after it "w", before a read "R", each with the
// command's code) and the operations on the files that hold data not yet sent or their state (the
// envelope, the journal of saved records, the user settings with the sent flag, the server's reply): a
// change through the file layer ("write", "delete", "rename"), a read of the envelope ("read"), a flush
// ("fsync", of the file, or of the folder after its rename) and a rename of the system ("rename(2)"). Each
// step is appended to TRACE_FILE as a line "n kind detail" before it is taken; KILL_AT 0 never kills. With
// "found", the scanner counts as found by the start-up search.
// With "fail=N", step N, a change through the file layer, fails instead; the client then makes a second run
// as the user would after the first, and is killed right after the next clear of the scanner (KILL_AT is
// not used); without a clear, both runs end. With "failruns=R" as well, every later change of the same kind
// to the same file fails too, up to the end of run R; the client makes R + 1 runs, and the kill comes right
// after the first clear from run R on.
// Exit status 0 when the runs ended, 3 when a run raised an error that no failed step explains.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

#include "client/ClientProgram.h"
#include "client/RecordingUi.h"
#include "platform/FileSystem.h"
#include "scanner/SessionRig.h"

namespace {

int g_trace = -1;
int g_step = 0;
bool g_renamed = false;  // the last step was the rename of a watched file
int g_kill_at = 0;
int g_fail_at = 0;
int g_fail_runs = 1;
int g_run = 0;                 // the run under way, from 0
std::string g_failing;         // kind and detail of the step that failed
bool g_failed = false;        // the failing step has come
bool g_clear_written = false;  // a clear went to the scanner since then, in a run that may be killed
std::string g_folder;  // without its trailing separator

// The file's name, with a temporary file's random ending left out.
std::string Name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t temp = name.find(".tmp-");
    return temp == std::string::npos ? name : name.substr(0, temp + 4);
}

// The files whose every step is a kill point, and the program folder (flushed after a durable replace).
bool Watched(const std::string& path) {
    if (path == g_folder) return true;
    if (path.rfind(g_folder + "/", 0) != 0) return false;
    const std::string name = Name(path);
    for (const char* prefix : {"qelXMLFile.xml", "Tervio-Client.ini", "qelResponse.txt", "qelStats.txt"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

// Takes a step; true when it is the one that fails.
bool Step(const char* kind, const std::string& detail) {
    if (g_trace < 0) return false;
    g_renamed = false;
    const std::string line = std::to_string(++g_step) + " " + kind + " " + detail + "\n";
    [[maybe_unused]] const ssize_t written = ::write(g_trace, line.data(), line.size());
    if (g_step == g_kill_at) ::raise(SIGKILL);
    if (g_fail_at > 0) {
        // The scanner has taken the clear once the next command goes out.
        if (g_clear_written && std::string(kind) == "W") ::raise(SIGKILL);
        if (g_failed && g_run + 1 >= g_fail_runs && std::string(kind) == "w" && detail == "02") g_clear_written = true;
        const std::string step = std::string(kind) + " " + detail;
        if (g_step == g_fail_at) {
            g_failing = step;
            return g_failed = true;
        }
        if (g_failed && g_run < g_fail_runs && step == g_failing) return true;
    }
    return false;
}

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

std::string PathOf(int fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

std::string Code(const std::string& frame) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", frame.empty() ? 0 : static_cast<unsigned char>(frame[0]));
    return hex;
}

}  // namespace

// The file layer calls these through the C library; defining them here puts a step before each.
extern "C" int fsync(int fd) {
    if (g_trace >= 0) {
        const std::string path = PathOf(fd);
        // The folder counts when it is flushed for the rename of a watched file.
        if (path == g_folder ? g_renamed : Watched(path)) Step("fsync", path == g_folder ? "folder" : Name(path));
    }
    static auto real = Real<int (*)(int)>("fsync");
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    const bool watched = g_trace >= 0 && Watched(to);
    if (watched) Step("rename(2)", Name(to));
    static auto real = Real<int (*)(const char*, const char*)>("rename");
    const int result = real(from, to);
    g_renamed = watched;
    return result;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FOLDER KILL_AT TRACE_FILE [found]\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    if (folder.empty() || folder.back() != '/') folder += '/';
    g_folder = folder.substr(0, folder.size() - 1);
    g_kill_at = std::atoi(argv[2]);
    bool found = false;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "found") found = true;
        if (arg.rfind("fail=", 0) == 0) g_fail_at = std::atoi(arg.c_str() + 5);
        if (arg.rfind("failruns=", 0) == 0) g_fail_runs = std::atoi(arg.c_str() + 9);
    }

    try {
        client::TClient client(folder);
        testsupport::RecordingUi ui;
        testsupport::StartClient(client, ui);
        if (found) client.Search.SetScannerFound(true);

        sessionrig::Watch watch;
        watch.BeforeWrite = [](const std::string& frame) { Step("W", Code(frame)); };
        watch.AfterWrite = [](const std::string& frame) { Step("w", Code(frame)); };
        watch.BeforeRead = [] { Step("R", ""); };
        client.Scanner.ComPort->SetOpener([&watch, inner = PortMapOpener()](const platform::TComPort& port) {
            return std::make_unique<sessionrig::WatchedConnection>(inner(port), watch);
        });
        platform::fs::SetFaultInjector([](platform::fs::FileOp op, const std::string& path) {
            static const char* const names[] = {"read", "write", "copy", "delete", "rename"};
            // Looking and reading change nothing; the envelope's reads stand for the moment just before the post.
            if (op == platform::fs::FileOp::Examine) return false;
            const bool read = op == platform::fs::FileOp::Read;
            if (Watched(path) && (!read || Name(path) == "qelXMLFile.xml"))
                return Step(names[static_cast<int>(op)], Name(path));
            return false;
        });

        g_trace = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        bool raised = false;
        for (g_run = 0; g_run < (g_fail_at > 0 ? g_fail_runs + 1 : 1); ++g_run) {
            // As the window does: an error ends the run and goes to the exception logger.
            try {
                client.Execute(client::Control::caSendBarcodes);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "send run: %s\n", error.what());
                client.AppException(error, "TfHauptfenster");
                raised = true;
            }
        }
        g_trace = -1;
        return raised && !g_failed ? 3 : 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "send run: %s\n", error.what());
        return 3;
    }
}
