#pragma once
#include <QDialog>

// The news window.
class TfNachrichten : public QDialog {
    Q_OBJECT
public:
    explicit TfNachrichten(QWidget* parent = nullptr);
};
