#pragma once
// The launcher's window and program entry. The window only shows the status line and the warning box; the
// work is done by launcher::TLauncher during the window's creation step.

#include <QLabel>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "launcher/Launcher.h"

class TfqelLancher : public QWidget, public launcher::LauncherUi {
    Q_OBJECT
public:
    explicit TfqelLancher(QWidget* parent = nullptr);
    ~TfqelLancher() override;

    // The creation step for the program folder programFolder (ending with its separator); instanceNotes are
    // what the single-instance guard had to tell.
    void FormCreate(const std::string& programFolder, launcher::TClientWait wait,
                    const std::vector<platform::InstanceNote>& instanceNotes = {});
    launcher::TLauncher* Launcher() const { return FLauncher.get(); }

    QLabel* labLancherStatus = nullptr;

    void TranslateForm() override;
    void ShowStatus(const std::string& text) override;
    void ShowWarning(const std::string& text) override;
    void Terminate() override;

private:
    std::unique_ptr<launcher::TLauncher> FLauncher;
};

// The program's main block: the application, the window and its message loop. Exit code 0.
int RunLauncher(int argc, char** argv, launcher::TClientWait wait);
