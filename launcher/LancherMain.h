#pragma once
#include <QMainWindow>

// The launcher's window.
class TfqelLancher : public QMainWindow {
    Q_OBJECT
public:
    explicit TfqelLancher(QWidget* parent = nullptr);
};
