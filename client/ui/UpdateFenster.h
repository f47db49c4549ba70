#pragma once
// The update window: a picture, the text of the current step, a progress bar and the cancel button. It
// only lays out and wires; the update run (client/UpdateRun) drives it.

#include <QDialog>

#include "client/UpdateRun.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;
class TStatusBar;

namespace client {
class TClient;
}

class TfrmUpdateWindow : public QDialog, public client::UpdateWindowUi {
    Q_OBJECT
public:
    // Created hidden, the last of the client's windows; it registers itself with the client's update run.
    explicit TfrmUpdateWindow(client::TClient& client, QWidget* parent = nullptr);
    ~TfrmUpdateWindow() override;

    // --- client::UpdateWindowUi ---
    void ShowWindow() override;
    void HideWindow() override;
    bool IsWindowVisible() const override;
    void SetMessage(const std::string& text) override;
    void SetProgress(int percent) override;
    void SetProgressEnabled(bool enabled) override;
    void SetCancelEnabled(bool enabled) override;
    void SetPicture(const std::string& path) override;

    QLabel* imgUpdateBitmap = nullptr;
    QWidget* panBottom = nullptr;
    QWidget* panButton = nullptr;
    QPushButton* btnCancel = nullptr;
    QWidget* panProgress = nullptr;
    TStatusBar* barTextMessage = nullptr;
    QProgressBar* barProgress = nullptr;

private:
    void FormCreate();
    void btnCancelClick();

    client::TClient& client_;
};
