#include "client/Startup.h"

#include "platform/Shell.h"

namespace client {

platform::NamedMutex& InstanceMutex() {
    static platform::NamedMutex mutex;
    return mutex;
}

void CreateInstanceMutex(const char* name) {
    // A mutex that cannot be created leaves the handle closed: release is then skipped, and the launcher
    // does not wait.
    InstanceMutex().Create(name);
}

void ReleaseInstanceMutex() { InstanceMutex().Close(); }

void EndInstance(platform::AppInstances& instances) {
    instances.Release();
    ReleaseInstanceMutex();
}

bool StartLauncher(const std::string& programFolder, std::string* error) {
    return platform::StartProgram(programFolder + LauncherProgramName, {}, programFolder, error);
}

bool CheckStartedByLauncher(bool hasParameter, const std::string& programFolder) {
    if (!hasParameter) {
        CreateInstanceMutex(EndingMutexName);
        // Not reported: nothing runs until the user starts the client again.
        StartLauncher(programFolder);
        return false;
    }
    CreateInstanceMutex(RunningMutexName);
    return true;
}

}  // namespace client
