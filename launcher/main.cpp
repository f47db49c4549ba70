#include <QApplication>

#include "launcher/LancherMain.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    TfqelLancher window;
    window.show();
    return app.exec();
}
