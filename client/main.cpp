// The client program: wires the start-up checks, the behaviour and the windows together.

#include <QSocketNotifier>
#include <memory>
#include <string>
#include <vector>

#include "client/Client.h"
#include "client/Startup.h"
#include "client/ui/ClientApplication.h"
#include "client/ui/Hauptfenster.h"
#include "client/ui/Nachrichtenfenster.h"
#include "client/ui/Pictures.h"
#include "client/ui/QelAboutWindow.h"
#include "client/ui/Statistikfenster.h"
#include "client/ui/UpdateFenster.h"
#include "common/MyMethods.h"
#include "common/qt/FontWarmup.h"
#include "platform/AppInstances.h"
#include "platform/Clock.h"
#include "platform/TerminationSignal.h"
#include "platform/VersionInfo.h"

namespace {

// Creates a window; an exception in its creation is the exception logger's, and the window is then missing.
template <typename Window, typename... Args>
std::unique_ptr<Window> Create(client::TClient& client, const char* className, Args&&... args) {
    std::unique_ptr<Window> window;
    client.RunHandler(className, [&] { window = std::make_unique<Window>(std::forward<Args>(args)...); });
    return window;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string programFolder = MyMethods::GetProgramFolder(true);
    std::string launcherError;
    if (!client::CheckStartedByLauncher(argc >= 2, programFolder, &launcherError)) {
        // Nothing runs after a launcher that did not start: say so, and end with a failure.
        if (!launcherError.empty()) client::ReportLauncherNotStarted(programFolder, launcherError);
        client::ReleaseInstanceMutex();
        return launcherError.empty() ? 0 : 1;
    }
    const std::string catalogue = argv[1];

    // A later client hands its command line to the running one and ends before it reads or writes a file.
    platform::AppInstances instances;
    if (instances.Claim(platform::RunningProgramPath(), std::vector<std::string>(argv, argv + argc)) ==
        platform::AppInstances::Role::Other) {
        if (!instances.Notes().empty()) client::ReportStartTurnedAway(programFolder, catalogue, instances.Notes());
        return 0;
    }
    // The font configuration is read while the display connection and the windows are set up.
    const tervio::FontWarmup fonts;

    // The menu bar stays in the window, as its fixed layout expects; asking the desktop for a global menu
    // first would also cost the start a round trip to the session bus.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    TClientApplication app(argc, argv);
    // Long commands (an update, a scanner-software load) let the windows' messages run through the clock.
    platform::SystemClock::SetMessageHandler([] { QCoreApplication::processEvents(); });
    // From here on, log-out and the like end the client as closing its window does, settings written.
    const int terminationRequests = platform::TerminationRequestDescriptor();
    QApplication::setApplicationName(QStringLiteral("Tervio-Client"));
    QApplication::setWindowIcon(clientui::ProgramIcon());
    client::TClient client(programFolder);
    client.InstanceNotes = instances.Notes();
    app.SetExceptionHandler([&client](const std::string& exceptionClass, const std::string& message,
                                      const std::string& sender) { client.AppException(exceptionClass, message, sender); });
    {
        auto fHauptfenster = Create<TfHauptfenster>(client, "TfHauptfenster", client);
        if (!fHauptfenster) return 0;
        TfHauptfenster* owner = fHauptfenster.get();
        fHauptfenster->WatchInstances(&instances);
        // Watched from the creation step on: a request to end during the scanner search at start ends the
        // client as closing its window does.
        std::unique_ptr<QSocketNotifier> termination;
        if (terminationRequests >= 0) {
            termination = std::make_unique<QSocketNotifier>(terminationRequests, QSocketNotifier::Read);
            QSocketNotifier* notifier = termination.get();
            QObject::connect(notifier, &QSocketNotifier::activated, owner, [owner, notifier] {
                notifier->setEnabled(false);
                owner->Terminate();
            });
        }
        fHauptfenster->FormCreate(catalogue);
        auto fNachrichten = Create<TfNachrichten>(client, "TfNachrichten", client, owner);
        auto fQelAboutWindow = Create<TfQelAboutWindow>(client, "TfQelAboutWindow", owner);
        auto fStatistik = Create<TfStatistik>(client, "TfStatistik", client, owner);
        auto frmUpdateWindow = Create<TfrmUpdateWindow>(client, "TfrmUpdateWindow", client, owner);
        fHauptfenster->SetWindows(fNachrichten.get(), fQelAboutWindow.get(), fStatistik.get(), frmUpdateWindow.get());
        client.SetWindowsReady();

        fHauptfenster->RunMessageLoop();
        // Leaving this block destroys the windows in reverse order, the main window (and its destruction
        // step, which writes the user settings) last.
    }
    client::EndInstance(instances);
    return 0;
}
