#pragma once
#include <QDialog>

namespace client {
class TClient;
}

// The news window.
class TfNachrichten : public QDialog {
    Q_OBJECT
public:
    explicit TfNachrichten(client::TClient& client, QWidget* parent = nullptr);

private:
    [[maybe_unused]] client::TClient& client_;
};
