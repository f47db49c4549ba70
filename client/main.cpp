#include <QApplication>

#include "client/ui/Hauptfenster.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    TfHauptfenster window;
    window.show();
    return app.exec();
}
