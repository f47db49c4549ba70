#include "launcher/LancherMain.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyle>

#include "common/MyMethods.h"
#include "common/qt/FontWarmup.h"
#include "common/qt/FormTranslation.h"
#include "common/qt/QtText.h"
#include "platform/AppInstances.h"
#include "platform/VersionInfo.h"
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

void TfqelLancher::FormCreate(const std::string& programFolder, launcher::TClientWait wait,
                              const std::vector<platform::InstanceNote>& instanceNotes) {
    FLauncher = std::make_unique<launcher::TLauncher>(*this, programFolder, wait);
    FLauncher->InstanceNotes = instanceNotes;
    try {
        FLauncher->FormCreate();
    } catch (const std::exception& error) {
        // Before the exception logger is installed the standard error box shows what went wrong.
        QMessageBox::critical(this, QApplication::applicationName(), tervio::ToQString(error.what()));
        // The box's own message loop took the request to end that the creation step queued, and a request
        // handled before the application's loop runs is dropped: it is made again for that loop.
        Terminate();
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
    // The font configuration, which the status text needs, is read while the display connection is set up.
    const tervio::FontWarmup fonts;
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tervio-Launcher");
    TfqelLancher window;
    // One launcher per program file: a later one hands over its command line, which brings the first to the
    // front, and ends before it reads or moves anything.
    platform::AppInstances instances;
    const std::vector<std::string> commandLine(argv, argv + argc);
    if (instances.Claim(platform::RunningProgramPath(), commandLine) == platform::AppInstances::Role::Other) {
        if (!instances.Notes().empty()) {
            launcher::TLauncher turnedAway(window, MyMethods::GetProgramFolder(true));
            turnedAway.LogStartTurnedAway(instances.Notes());
        }
        return 0;
    }
    std::unique_ptr<QSocketNotifier> later;
    if (instances.Descriptor() >= 0) {
        later = std::make_unique<QSocketNotifier>(instances.Descriptor(), QSocketNotifier::Read);
        QObject::connect(later.get(), &QSocketNotifier::activated, &window, [&instances, &window] {
            instances.TakeCommandLines();
            window.raise();
            window.activateWindow();
        });
    }
    window.FormCreate(MyMethods::GetProgramFolder(true), wait, instances.Notes());
    QApplication::exec();
    return 0;
}
