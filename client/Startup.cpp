#include "client/Startup.h"

#include <cstdio>

#include "client/Client.h"
#include "client/Settings.h"
#include "platform/Shell.h"

namespace client {

platform::NamedMutex& InstanceMutex() {
    static platform::NamedMutex mutex;
    return mutex;
}

namespace {

std::string& MutexError() {
    static std::string error;
    return error;
}

}  // namespace

void CreateInstanceMutex(const char* name) {
    // A mutex that cannot be created leaves the handle closed: release is then skipped, and the launcher
    // does not wait.
    MutexError().clear();
    InstanceMutex().Create(name, &MutexError());
}

const std::string& InstanceMutexError() { return MutexError(); }

void ReleaseInstanceMutex() { InstanceMutex().Close(); }

void EndInstance(platform::AppInstances& instances) {
    instances.Release();
    ReleaseInstanceMutex();
}

bool StartLauncher(const std::string& programFolder, std::string* error) {
    return platform::StartProgram(programFolder + LauncherProgramName, {}, programFolder, error);
}

bool CheckStartedByLauncher(bool hasParameter, const std::string& programFolder, std::string* launcherError) {
    if (!hasParameter) {
        CreateInstanceMutex(EndingMutexName);
        std::string error;
        if (!StartLauncher(programFolder, &error) && launcherError)
            *launcherError = error.empty() ? "not started" : error;
        return false;
    }
    CreateInstanceMutex(RunningMutexName);
    return true;
}

void ReportLauncherNotStarted(const std::string& programFolder, const std::string& error) {
    std::fprintf(stderr, "%s: the launcher could not be started: %s\n", ProductName, error.c_str());
    TClient client(programFolder);
    client.RunHandler("TClient", [&] {
        client.LoadSettings(false);
        client.InitLogFiles();
    });
    client.Log(StartLauncherFailedTitle, error);
}

}  // namespace client
