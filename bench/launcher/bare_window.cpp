// The reference of the start benchmark: a program that shows one bare Qt window titled "Tervio-Client",
// as the launcher shows its own before it starts the client.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Tervio-Client");
    window.resize(388, 33);
    window.show();
    return QApplication::exec();
}
