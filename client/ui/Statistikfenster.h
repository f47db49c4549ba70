#pragma once
#include <QDialog>

// The statistics window.
class TfStatistik : public QDialog {
    Q_OBJECT
public:
    explicit TfStatistik(QWidget* parent = nullptr);
};
