#include "launcher/LancherMain.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "common/MyMethods.h"
#include "common/qt/FormTranslation.h"
#include "common/qt/QtText.h"
#include "platform/Translation.h"

TfqelLancher::TfqelLancher(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName("fqelLancher");
    setWindowTitle("Tervio-Launcher");
    setFixedSize(388, 33);
    labLancherStatus = new QLabel(this);
    labLancherStatus->setObjectName("labLancherStatus");
    labLancherStatus->setAlignment(Qt::AlignCenter);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(labLancherStatus);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
    }
}

TfqelLancher::~TfqelLancher() {
    if (FLauncher) FLauncher->FormDestroy();
}

void TfqelLancher::FormCreate(const std::string& programFolder, launcher::TClientWait wait) {
    FLauncher = std::make_unique<launcher::TLauncher>(*this, programFolder, wait);
    try {
        FLauncher->FormCreate();
    } catch (const std::exception& error) {
        // Before the exception logger is installed the standard error box shows what went wrong.
        QMessageBox::critical(this, QApplication::applicationName(), tervio::ToQString(error.what()));
    }
}

void TfqelLancher::TranslateForm() { tervio::TranslateComponent(this); }

void TfqelLancher::ShowStatus(const std::string& text) {
    labLancherStatus->setText(tervio::ToQString(text));
    show();
    QApplication::processEvents();
}

void TfqelLancher::ShowWarning(const std::string& text) {
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), tervio::ToQString(text),
                    QMessageBox::NoButton, this);
    box.addButton(tervio::ToQString(platform::_("OK")), QMessageBox::AcceptRole);
    box.exec();
}

void TfqelLancher::Terminate() {
    // The loop is not running yet during the creation step: the request waits in the queue for it.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

int RunLauncher(int argc, char** argv, launcher::TClientWait wait) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tervio-Launcher");
    TfqelLancher window;
    window.FormCreate(MyMethods::GetProgramFolder(true), wait);
    QApplication::exec();
    return 0;
}
