#pragma once
// The statistics window: the statistics file's lines, newest first, in a read-only memo, and a close button.

#include <QDialog>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace client {
class TClient;
}

class TfStatistik : public QDialog {
    Q_OBJECT
public:
    explicit TfStatistik(client::TClient& client, QWidget* parent = nullptr);

    // Replaces what the memo shows with these lines, as they are (Windows-1252).
    void SetLines(const std::vector<std::string>& lines);
    // Shows the window modally with the lines, centred on its parent; returns when it is closed.
    void ShowLines(const std::vector<std::string>& lines);

    QWidget* pCaption = nullptr;
    QLabel* lCaption = nullptr;
    QPlainTextEdit* mStatistic = nullptr;
    QWidget* pButton = nullptr;
    QPushButton* bClose = nullptr;
    QAction* ActCancel = nullptr;

private:
    void FormCreate();
    void ActCancelExecute();

    // The window shows what the main window hands it; it asks the client for nothing.
    [[maybe_unused]] client::TClient& client_;
};
