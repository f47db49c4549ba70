#pragma once
// Starting programs: always with an argument vector, never through a shell, so that no argument can change
// what is run. Started programs run detached (a session of their own) and are reaped in the background,
// never waited for.

#include <string>
#include <vector>

namespace platform {

// The absolute path of a program name as the PATH search finds it (an executable regular file), empty
// when none is found. A name holding "/" is returned as an absolute path when it names an executable file.
std::string FindProgram(const std::string& name);

// Starts the program at the absolute path program with args (argv[1..]) in the working folder workdir (empty:
// the current one). True once the program has been executed; false with a reason in *error when it could
// not be (missing, not executable, bad folder, relative path).
bool StartProgram(const std::string& program, const std::vector<std::string>& args, const std::string& workdir,
                  std::string* error = nullptr);

// Runs the program at the absolute path program with args to its end, letting pending window messages run
// meanwhile (through the clock), for as long as it takes: such a program may wait for the user. Returns its
// exit status (128 + the signal number when a signal ended it), or -1 with a reason in *error when it could
// not be started.
int RunAndWait(const std::string& program, const std::vector<std::string>& args, std::string* error = nullptr);

// Runs a helper program to its end and collects its standard output (at most 64 KiB). Gives up after
// timeout_ms of real time (the helper is then killed with all it started). True when it ran and exited with
// status 0.
bool RunAndCapture(const std::string& program, const std::vector<std::string>& args, std::string& output,
                   unsigned timeout_ms = 5000, std::string* error = nullptr);

}  // namespace platform
