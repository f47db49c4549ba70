#include "client/ui/UpdateFenster.h"

TfrmUpdateWindow::TfrmUpdateWindow(client::TClient& client, QWidget* parent) : QDialog(parent), client_(client) {
    setObjectName("frmUpdateWindow");
    setWindowTitle("Tervio-Client Update");
}
