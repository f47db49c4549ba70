// The main window's wiring of the statistics window and of the port pop-up (offscreen).

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "client/Client.h"
#include "client/ui/Hauptfenster.h"
#include "client/ui/Statistikfenster.h"
#include "common/qt/QtText.h"
#include "common/qt/StatusBar.h"
#include "support/TempDir.h"

using client::Control;

namespace {

// QApplication keeps references to these, so they live at namespace scope; each test builds its
// own application in turn.
int argc = 1;
char name[] = "gui-send-wiring";
char* argv[] = {name, nullptr};

// Builds a client, the main window and a statistics window in a temporary folder, with the port
// folder given through TERVIO_COM_DIR.
struct Window {
    testsupport::TempDir dir;
    std::unique_ptr<client::TClient> client;
    std::unique_ptr<TfHauptfenster> window;
    std::unique_ptr<TfStatistik> statistics;

    // ports: the serial ports the port folder offers (plain files, which open as free devices do).
    explicit Window(const std::vector<std::string>& ports = {}) {
        std::filesystem::create_directory(dir.path() / "ports");
        for (const std::string& port : ports) {
            // Each port is a symlink in the ports folder pointing at an empty file.
            dir.write(port + ".device", "");
            std::filesystem::create_symlink(dir.file(port + ".device"), dir.path() / "ports" / port);
        }
        ::setenv("TERVIO_COM_DIR", (dir.path() / "ports").c_str(), 1);
        client = std::make_unique<client::TClient>(dir.folder());
        window = std::make_unique<TfHauptfenster>(*client);
        window->FormCreate(dir.folder());
        statistics = std::make_unique<TfStatistik>(*client, window.get());
        // Only the statistics slot is given a window; the other three are null.
        window->SetWindows(nullptr, nullptr, statistics.get(), nullptr);
    }
    // Tears down the statistics window, then the main window, then the client, all before dir
    // deletes the folder, and then clears the port variable for the next test.
    ~Window() {
        statistics.reset();
        window.reset();
        client.reset();
        ::unsetenv("TERVIO_COM_DIR");
    }

    TfHauptfenster* operator->() { return window.get(); }

    // Sends only a press, without a release, at height 5 in the status bar's own coordinates.
    void Press(Qt::MouseButton button, int x) {
        const QPointF at(x, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, window->sbStatus->mapToGlobal(at), button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(window->sbStatus, &press);
    }
};

TEST(SendWiring, TheStatisticsActionShowsTheFilesLinesNewestFirst) {
    QApplication app(argc, argv);
    Window w;
    w.dir.write("qelStats.txt", "[03/15/09 10:00:00]\tolder>Erfolgreich\r\n[03/16/09 10:00:00]\tnewer>Erfolgreich\r\n");
    QString shown;
    // Queued before the action fires because showing the statistics is modal; the step copies the
    // text and then closes the window.
    QTimer::singleShot(0, [&] {
        shown = w.statistics->mStatistic->toPlainText();
        w.statistics->bClose->click();
    });
    w->ActionOf(Control::caShowStats)->trigger();
    // The file's lines appear in reverse order and without their CR LF endings.
    EXPECT_EQ(tervio::FromQString(shown),
              "[03/16/09 10:00:00]\tnewer>Erfolgreich\n[03/15/09 10:00:00]\tolder>Erfolgreich");
    EXPECT_FALSE(w.statistics->isVisible());
}

TEST(SendWiring, ARightClickInThePortPanelOffersThePortsWhileSendAndDiaryAreOff) {
    QApplication app(argc, argv);
    Window w({"COM5", "COM2"});
    // A point 50 pixels from the right edge lies in the port panel; neither a left click there nor
    // a right click at x = 50 opens the menu.
    const int inPortPanel = w->sbStatus->width() - 50;
    w.Press(Qt::LeftButton, inPortPanel);
    EXPECT_FALSE(w->menPortSelect->isVisible());
    w.Press(Qt::RightButton, 50);
    EXPECT_FALSE(w->menPortSelect->isVisible());

    w.Press(Qt::RightButton, inPortPanel);
    ASSERT_TRUE(w->menPortSelect->isVisible());
    QStringList items;
    for (QAction* item : w->menPortSelect->actions()) items << item->text();
    // The ports are listed in sorted order, not in the order the folder was filled.
    EXPECT_EQ(items, (QStringList{"COM2", "COM5"}));
    w->menPortSelect->hide();

    // With the send action enabled, the pop-up stays shut.
    w.client->Search.SetScannerFound(true);
    w.Press(Qt::RightButton, inPortPanel);
    EXPECT_FALSE(w->menPortSelect->isVisible());
}

TEST(SendWiring, TheSearchProgressBarStartsEmptyNotAsABusyIndicator) {
    QApplication app(argc, argv);
    Window w;
    // A search begins with position 0 before the scanner component knows how many steps it will report.
    w->SetSearchProgress(0, 0);
    // A range of 0 to 0 would make a QProgressBar show a busy indicator, so a real range must be
    // set.
    EXPECT_LT(w->barScannerFind->minimum(), w->barScannerFind->maximum());
    EXPECT_EQ(w->barScannerFind->value(), 0);
    w->SetSearchProgress(15, 7);
    EXPECT_EQ(w->barScannerFind->maximum(), 15);
    EXPECT_EQ(w->barScannerFind->value(), 7);
}

}  // namespace
