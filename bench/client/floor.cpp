// The floor of the client's start-up benchmark: a bare Qt program that only shows an empty main window of the
// client's size.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Floor"));
    window.resize(496, 182);
    window.show();
    return QApplication::exec();
}
