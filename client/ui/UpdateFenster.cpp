#include "client/ui/UpdateFenster.h"

TfrmUpdateWindow::TfrmUpdateWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("frmUpdateWindow");
    setWindowTitle("Tervio-Client Update");
}
