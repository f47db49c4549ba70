#include "client/ui/Statistikfenster.h"

TfStatistik::TfStatistik(QWidget* parent) : QDialog(parent) {
    setObjectName("fStatistik");
    setWindowTitle("Statistik");
}
