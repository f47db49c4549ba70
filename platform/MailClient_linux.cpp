#include "platform/MailClient.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Clock.h"
#include "platform/Shell.h"
#include "platform/Text.h"

extern char** environ;

namespace platform::mail {

namespace {

constexpr const char* MailProgram = "xdg-email";

class Spawn {
public:
    Spawn() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // Our sockets, locks and logs are not the mail program's.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }
    ~Spawn() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    Spawn(const Spawn&) = delete;
    Spawn& operator=(const Spawn&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

int ResultCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 255;
}

// Waits for the program's end, letting the windows repaint meanwhile; the mail program may stay open for as
// long as the user edits the mail.
int WaitFor(pid_t pid) {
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

}  // namespace

std::vector<std::string> MailArguments(const Mail& mail) {
    std::vector<std::string> args{"--utf8", "--subject", AnsiToUtf8(mail.Subject)};
    // The mail program refuses an empty body argument; no body is the empty body.
    if (!mail.Body.empty()) {
        args.push_back("--body");
        args.push_back(AnsiToUtf8(mail.Body));
    }
    for (const std::string& path : mail.Attachments) {
        args.push_back("--attach");
        args.push_back(path);
    }
    args.push_back(AnsiToUtf8(mail.Recipient));
    return args;
}

int SendMail(const Mail& mail) {
    const std::string program = FindProgram(MailProgram);
    if (program.empty()) throw MailClientMissing(std::string("No mail program found (") + MailProgram + ")");
    const std::vector<std::string> args = MailArguments(mail);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    Spawn spawn;
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attr, argv.data(), environ);
    if (rc != 0) throw MailClientMissing(program + ": " + std::strerror(rc));
    return WaitFor(pid);
}

std::string ErrorText(int code) {
    switch (code) {
        case 0: return "The operation completed successfully";
        case 1: return "The mail program was called with wrong arguments";
        case 2: return "One of the files to attach does not exist";
        case 3: return "No mail program is set up";
        case 4: return "The mail program failed or the mail was not sent";
        case 5: return "One of the files to attach cannot be read";
        default: break;
    }
    if (code > 128 && code < 256) return "The mail program was ended by signal " + std::to_string(code - 128);
    return "The mail program ended with code " + std::to_string(code);
}

}  // namespace platform::mail
