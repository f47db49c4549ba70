#include "launcher/LancherMain.h"

TfqelLancher::TfqelLancher(QWidget* parent) : QMainWindow(parent) {
    setObjectName("fqelLancher");
    setWindowTitle("Tervio-Launcher");
    resize(320, 120);
}
