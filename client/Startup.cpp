#include "client/Startup.h"

#include <cstdio>

#include "client/Client.h"
#include "client/Settings.h"
#include "platform/LogFile.h"
#include "platform/Shell.h"
#include "platform/Translation.h"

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

void ReportStartTurnedAway(const std::string& programFolder, const std::string& catalogue,
                           const std::vector<platform::InstanceNote>& notes) {
    platform::BindCatalogue(catalogue);  // without it the texts stay German
    const std::string text = platform::NotesText(notes);
    std::fprintf(stderr, "%s: %s\n", ProductName, text.c_str());
    TClient client(programFolder);
    client.RunHandler("TClient", [&] { client.LoadSettings(false); });
    // Only a log that is there takes the record: a new one would miss the deinstall list, which the running
    // client enters it in when it makes it. A log that cannot be read back is not rewritten.
    platform::LogFile log;
    log.SetFileName(client.GetLogFilePath());
    if (!log.ReadBack()) return;
    log.Add(InstanceGuardTitle, text);
    log.Save();
}

}  // namespace client
