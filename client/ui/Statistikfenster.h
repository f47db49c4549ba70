#pragma once
#include <QDialog>

namespace client {
class TClient;
}

// The statistics window.
class TfStatistik : public QDialog {
    Q_OBJECT
public:
    explicit TfStatistik(client::TClient& client, QWidget* parent = nullptr);

private:
    [[maybe_unused]] client::TClient& client_;
};
