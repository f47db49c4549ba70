#include "client/ui/Nachrichtenfenster.h"

TfNachrichten::TfNachrichten(client::TClient& client, QWidget* parent) : QDialog(parent), client_(client) {
    setObjectName("fNachrichten");
    setWindowTitle("Nachrichten");
}
