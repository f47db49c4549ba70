#pragma once
#include <QMainWindow>

// The client's main window.
class TfHauptfenster : public QMainWindow {
    Q_OBJECT
public:
    explicit TfHauptfenster(QWidget* parent = nullptr);
};
