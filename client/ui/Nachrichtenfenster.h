#pragma once
// The news window: the picture, the message text, paging and deleting, the start-up check box. It lays out
// and wires; the behaviour is client::TNews. Its creation step reads the news and may show the window modally.

#include <QDialog>
#include <string>
#include <vector>

#include "client/News.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTextBrowser;
class QUrl;

namespace client {
class TClient;
}

class TfNachrichten : public QDialog, public client::TNewsWindow {
    Q_OBJECT
public:
    explicit TfNachrichten(client::TClient& client, QWidget* parent = nullptr);
    ~TfNachrichten() override;

    // client::TNewsWindow
    void ShowLines(const std::vector<std::string>& lines) override;
    void SetCounterText(const std::string& text) override;
    void SetButtonEnabled(client::NewsButton button, bool enabled) override;
    bool IsButtonEnabled(client::NewsButton button) const override;
    void SetShowOnStartChecked(bool checked) override;
    bool LoadPicture(const std::string& path) override;
    void ShowModal() override;
    void CloseWindow() override;

    QLabel* iMessagePicture = nullptr;
    QTextBrowser* mMessages = nullptr;
    QWidget* pButtons = nullptr;
    QPushButton* btnBack = nullptr;
    QLabel* lMessageNumber = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnDelete = nullptr;
    QCheckBox* chbShowMessOnStart = nullptr;
    QPushButton* btnClose = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* Button(client::NewsButton button) const;
    template <typename Handler>
    void Run(Handler&& handler);
    void mMessagesURLClick(const QUrl& url);

    client::TClient& client_;
    // The web addresses of the message on display, in the order of their anchors.
    std::vector<std::string> links_;
};
