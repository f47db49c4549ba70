/*
 * Starts and reaps processes for tests. ChildProcess forks and execs a program whose standard
 * output goes to a pipe, reads that pipe line by line, and ends the child with SIGTERM on request
 * or SIGKILL on destruction. ProcessesOf scans /proc for processes running a given executable.
 * RunWithForeignLockFolder runs a callback in a forked child that has its own mount namespace.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace testsupport {

namespace {

// Retries waitpid when a signal interrupts it and returns -1 on any other failure.
int WaitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    if (argv.empty()) return;
    int fds[2];
    // Both pipe ends close on exec, so the child keeps only the copy that dup2 places on its
    // standard output.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The parent's pid is taken before fork. If the parent dies before prctl takes effect, getppid
    // no longer matches and the child exits instead of running unowned.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(fds[1], STDOUT_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return;
    }
    pid_ = pid;
    out_ = fds[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        WaitFor(pid_);
    }
    if (out_ >= 0) ::close(out_);
}

// Reads one byte at a time so nothing after the newline is taken from the pipe. A read error, end
// of file or a newline ends the line, and a trailing carriage return is dropped.
std::string ChildProcess::ReadLine() {
    std::string line;
    char c = 0;
    while (out_ >= 0) {
        const ssize_t n = ::read(out_, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

int ChildProcess::Terminate() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    // pid_ is cleared so the destructor does not kill or reap the same pid a second time.
    const int status = WaitFor(pid_);
    pid_ = -1;
    return status;
}

std::vector<pid_t> ProcessesOf(const std::string& program) {
    std::vector<pid_t> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only entries with all-digit names are processes; other /proc entries are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        const std::string exe = std::filesystem::read_symlink(entry.path() / "exe", ec).string();
        // The kernel shows a deleted or replaced executable with a " (deleted)" suffix on its exe
        // link.
        if (!ec && (exe == program || exe == program + " (deleted)")) pids.push_back(std::stoi(name));
    }
    return pids;
}

ForeignFolderRun RunWithForeignLockFolder(const std::string& foreign, const std::function<bool()>& body) {
    std::filesystem::create_directory(foreign);
    if (::chown(foreign.c_str(), 65534, 65534) != 0) return ForeignFolderRun::NotPossible;
    const std::string own = "/tmp/tervio-" + std::to_string(::geteuid());
    const pid_t child = ::fork();
    if (child < 0) return ForeignFolderRun::NotPossible;
    if (child == 0) {
        ::mkdir(own.c_str(), 0700);
        // The mount is made private before the bind mount so the bind stays inside this namespace.
        // Exit status 2 is kept for setup failure and is mapped to NotPossible below, because body
        // can only produce 0 or 1.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(foreign.c_str(), own.c_str(), nullptr, MS_BIND, nullptr) != 0)
            ::_exit(2);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::_exit(body() ? 0 : 1);
    }
    const int status = WaitFor(child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return ForeignFolderRun::NotPossible;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ForeignFolderRun::Passed : ForeignFolderRun::Failed;
}

}  // namespace testsupport
