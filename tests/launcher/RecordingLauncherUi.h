#pragma once
// A launcher window for tests: it records what the behaviour shows and asks.

#include <string>
#include <vector>

#include "launcher/Launcher.h"

namespace testsupport {

class RecordingLauncherUi : public launcher::LauncherUi {
public:
    void TranslateForm() override { ++Translated; }
    void ShowStatus(const std::string& text) override { Status.push_back(text); }
    void ShowWarning(const std::string& text) override { Warnings.push_back(text); }
    void Terminate() override { ++Terminated; }

    int Translated = 0;
    int Terminated = 0;
    std::vector<std::string> Status;
    std::vector<std::string> Warnings;
};

// One recorded start of the client.
struct ClientStart {
    std::string Program;
    std::vector<std::string> Args;
    std::string WorkDir;
};

// Replaces the launcher's client start with a recorder.
inline void RecordStarts(launcher::TLauncher& launcher, std::vector<ClientStart>& starts) {
    launcher.StartProgram = [&starts](const std::string& program, const std::vector<std::string>& args,
                                      const std::string& workdir, std::string*) {
        starts.push_back({program, args, workdir});
        return true;
    };
}

}  // namespace testsupport
