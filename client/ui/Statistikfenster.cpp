#include "client/ui/Statistikfenster.h"

TfStatistik::TfStatistik(client::TClient& client, QWidget* parent) : QDialog(parent), client_(client) {
    setObjectName("fStatistik");
    setWindowTitle("Statistik");
}
