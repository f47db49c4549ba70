#pragma once
// How the client process begins and ends beside the launcher. Every normal start goes through the launcher:
// a client started without a parameter only starts the launcher and ends. The two programs meet through two
// named mutexes: a running client holds "running here"; a client that hands over holds "running but ending"
// until its last clean-up, and the launcher waits on that one before it touches any file.

#include <string>
#include <vector>

#include "platform/AppInstances.h"
#include "platform/NamedMutex.h"

namespace client {

inline constexpr const char* RunningMutexName = "Dalvek Client is running here!";
inline constexpr const char* EndingMutexName = "Dalvek Client is running but ending!";
// Started by its absolute path: program folder + this name.
inline constexpr const char* LauncherProgramName = "Tervio-Launcher";
// The program log's title for a launcher that could not be started.
inline constexpr const char* StartLauncherFailedTitle = "Start of the launcher failed";
// The program log's title for what the single-instance guard has to tell.
inline constexpr const char* InstanceGuardTitle = "Single instance";

// The mutex this process holds (closed when its creation failed).
platform::NamedMutex& InstanceMutex();
// Creates the named mutex with initial ownership into InstanceMutex, after closing the one held before.
void CreateInstanceMutex(const char* name);
// Why the last creation failed (in the user's language); empty when it did not. The mutexes are made before
// the log is open, which records this once it is.
const std::string& InstanceMutexError();
// The last own clean-up step: releases and closes InstanceMutex.
void ReleaseInstanceMutex();
// The end of a client that ran, once its windows are gone: the single-instance guard goes with them, and
// only then is InstanceMutex released. After a hand-over the launcher, waiting on that mutex, starts the
// next client at once; were this one still guarding the program file, the new one would hand its command
// line to a process that is ending, and end too.
void EndInstance(platform::AppInstances& instances);

// Starts the launcher from the program folder (with its trailing separator), without parameters, in that
// folder. False with the reason when it could not be started.
bool StartLauncher(const std::string& programFolder, std::string* error = nullptr);

// The module initialisation: with no parameter, holds "running but ending", starts the launcher and
// returns false (the process then ends, and its end releases the mutex); with one, holds "running here"
// and returns true. A launcher that could not be started leaves the reason in *launcherError.
bool CheckStartedByLauncher(bool hasParameter, const std::string& programFolder,
                            std::string* launcherError = nullptr);

// A start without parameter whose launcher could not be started would otherwise end without a trace, and
// nothing would run: the reason goes to the program log and to stderr.
void ReportLauncherNotStarted(const std::string& programFolder, const std::string& error);

// A start turned away by a running client that did not take its command line (it did not answer, or the
// name it listens on is another user's) would end without a trace: the notes go to stderr and, as one
// record, to the program log when there is one, in the language of the catalogue the start was given.
// Nothing else is written.
void ReportStartTurnedAway(const std::string& programFolder, const std::string& catalogue,
                           const std::vector<platform::InstanceNote>& notes);

}  // namespace client
