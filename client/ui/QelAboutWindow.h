#pragma once
#include <QDialog>

// The about window.
class TfQelAboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit TfQelAboutWindow(QWidget* parent = nullptr);
};
