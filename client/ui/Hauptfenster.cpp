#include "client/ui/Hauptfenster.h"

TfHauptfenster::TfHauptfenster(QWidget* parent) : QMainWindow(parent) {
    setObjectName("fHauptfenster");
    setWindowTitle("Tervio-Client");
    resize(640, 480);
}
