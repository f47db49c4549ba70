#pragma once
#include <QDialog>

// The update window.
class TfrmUpdateWindow : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUpdateWindow(QWidget* parent = nullptr);
};
