#include "client/ui/Nachrichtenfenster.h"

TfNachrichten::TfNachrichten(QWidget* parent) : QDialog(parent) {
    setObjectName("fNachrichten");
    setWindowTitle("Nachrichten");
}
