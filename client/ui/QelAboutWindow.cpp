#include "client/ui/QelAboutWindow.h"

TfQelAboutWindow::TfQelAboutWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("fQelAboutWindow");
    setWindowTitle("Programm Information");
}
