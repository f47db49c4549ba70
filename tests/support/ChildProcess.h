#pragma once
// A program that a test starts and owns: it is ended and reaped on every way out of the test, a failed
// assertion included, so that it never holds the test's output open or outlives the test. Should the test
// program itself die, the child is killed too.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    // Starts argv[0] (a path) with its standard output to a pipe that Output() reads; standard error is the
    // test's own. Running() tells whether that worked.
    explicit ChildProcess(const std::vector<std::string>& argv);
    // Kills (SIGKILL) and reaps the child when it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // The next line of the child's standard output, without its line end; empty at its end.
    std::string ReadLine();
    // Sends SIGTERM and waits for the end; the wait status, or -1 when there was no child.
    int Terminate();

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// The processes that run the program file at path program (also after it was replaced or deleted), children
// of this test or not: programs started in sessions of their own are found as well.
std::vector<pid_t> ProcessesOf(const std::string& program);

// How body fared in a process of its own whose fallback folder for locks (/tmp/tervio-<uid>, with
// XDG_RUNTIME_DIR unset) belongs to another user, as when someone made it in advance: a bind mount of the
// empty folder foreign, given to another user, seen by that process alone. Needs root and mount namespaces.
enum class ForeignFolderRun { Passed, Failed, NotPossible };
ForeignFolderRun RunWithForeignLockFolder(const std::string& foreign, const std::function<bool()>& body);

}  // namespace testsupport
