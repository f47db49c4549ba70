#pragma once
#include <QDialog>

namespace client {
class TClient;
}

// The update window.
class TfrmUpdateWindow : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUpdateWindow(client::TClient& client, QWidget* parent = nullptr);

private:
    [[maybe_unused]] client::TClient& client_;
};
