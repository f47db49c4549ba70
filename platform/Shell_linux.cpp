#include "platform/Shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/Clock.h"

extern char** environ;

namespace platform {

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return {};
    return std::string(cwd) + "/" + path;
}

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        // A clean signal state: the parent's blocked or ignored signals are not the child's business.
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// Descriptors that libraries opened without close-on-exec (sockets, lock files, logs) are not the child's:
// a browser or launcher that outlives us must not hold our connections or our locks.
void CloseInheritedFiles(SpawnSetup& setup) { posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3); }

std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

}  // namespace

std::string FindProgram(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? Absolute(name) : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        // An empty or relative PATH entry would run whatever lies in the current folder.
        if (!dir.empty() && dir[0] == '/') {
            const std::string candidate = dir + "/" + name;
            if (IsExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

bool StartProgram(const std::string& program, const std::vector<std::string>& args, const std::string& workdir,
                  std::string* error) {
    if (program.empty() || program[0] != '/') return Fail(error, "Not an absolute program path: " + program);
    SpawnSetup setup;
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!workdir.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, workdir.c_str());
    CloseInheritedFiles(setup);
    auto argv = Argv(program, args);
    pid_t pid = 0;
    // glibc reports a failed exec (and a failed chdir) as posix_spawn's own result, so success here means
    // the program image was executed.
    const int rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (rc != 0) return Fail(error, program + ": " + std::strerror(rc));
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // The program runs all the same; without a thread to reap it, it stays a zombie until we end.
    }
    return true;
}

namespace {

int ResultCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 255;
}

}  // namespace

int RunAndWait(const std::string& program, const std::vector<std::string>& args, std::string* error) {
    if (program.empty() || program[0] != '/') {
        Fail(error, "Not an absolute program path: " + program);
        return -1;
    }
    SpawnSetup setup;
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    CloseInheritedFiles(setup);
    auto argv = Argv(program, args);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (rc != 0) {
        Fail(error, program + ": " + std::strerror(rc));
        return -1;
    }
    // The process's descriptor tells when it ends, so the wait can let the windows repaint between polls.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, pidfd >= 0 ? WNOHANG : 0);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            status = 255 << 8;
            break;
        }
        if (pidfd < 0) continue;
        GetClock().ProcessMessages();
        pollfd p{pidfd, POLLIN, 0};
        ::poll(&p, 1, 100);
    }
    if (pidfd >= 0) ::close(pidfd);
    return ResultCode(status);
}

bool RunAndCapture(const std::string& program, const std::vector<std::string>& args, std::string& output,
                   unsigned timeout_ms, std::string* error) {
    output.clear();
    if (program.empty() || program[0] != '/') return Fail(error, "Not an absolute program path: " + program);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(error, std::strerror(errno));
    SpawnSetup setup;
    // A process group of its own, so that a helper that overruns its time is killed with whatever it started:
    // a child left behind would run on and hold our output open.
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, fds[1], STDOUT_FILENO);
    CloseInheritedFiles(setup);
    auto argv = Argv(program, args);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return Fail(error, program + ": " + std::strerror(rc));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool timed_out = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) continue;
        char buf[4096];
        const ssize_t got = ::read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (output.size() < 65536) output.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    if (timed_out) ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out) return Fail(error, program + ": no answer in time");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Fail(error, program + ": failed");
    return true;
}

}  // namespace platform
