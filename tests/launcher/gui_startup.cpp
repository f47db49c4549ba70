/*
 * Checks the launcher's window: that it shows and closes, that it is a frameless status line
 * showing the start message, and that an error before the log exists appears in a message box
 * while the launcher still ends. Each test builds its own QApplication before making any widget.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <stdexcept>

#include "launcher/LancherMain.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "support/TempDir.h"
#include "support/WindowCheck.h"

TEST(LauncherWindow, ShowsItsTitleAndCloses) {
    testsupport::ExpectWindowShowsAndCloses<TfqelLancher>("Tervio-Launcher");
}

TEST(LauncherWindow, AFramelessStatusLineThatShowsTheStartMessage) {
    int argc = 1;
    char name[] = "launcher-window";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    TfqelLancher window;
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window.size(), QSize(388, 33));
    EXPECT_EQ(window.labLancherStatus->alignment(), Qt::AlignCenter);

    // The text goes in through Ansi, yet the label must show the same characters when read back as
    // UTF-8.
    window.ShowStatus(platform::Ansi("Tervio-Client wird gestartet – bitte warten"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.labLancherStatus->text(), QString::fromUtf8("Tervio-Client wird gestartet – bitte warten"));
}

TEST(LauncherWindow, AnErrorBeforeTheLogIsShownInABoxAndTheLauncherStillEnds) {
    int argc = 1;
    char name[] = "launcher-window";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    testsupport::TempDir folder;
    // Reading the settings throws, so FormCreate fails before any logger is installed.
    platform::fs::SetFaultInjector([](platform::fs::FileOp op, const std::string& path) -> bool {
        if (op == platform::fs::FileOp::Read && path.ends_with("Tervio-Client.dat"))
            throw std::runtime_error("settings unreadable");
        return false;
    });
    // The error box is closed as a user would, once it shows.
    bool boxShown = false;
    // Polls every 10 ms so the box is found and rejected while FormCreate is still inside it.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&boxShown] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible()) continue;
            EXPECT_EQ(box->text(), QStringLiteral("settings unreadable"));
            boxShown = true;
            box->reject();
        }
    });
    closer.start(10);
    TfqelLancher window;
    window.FormCreate(folder.folder(), launcher::TClientWait::NotHandingOver);
    // The injector is cleared before the checks and the event loop, so later file access runs
    // unhindered.
    platform::fs::SetFaultInjector({});
    closer.stop();
    EXPECT_TRUE(boxShown);
    EXPECT_FALSE(window.Launcher()->LoggerInstalled());

    // The request to end must outlive the box's own message loop. Only a launcher that never ends meets the
    // watchdog.
    QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });
    // A result of 99 means the watchdog ended the loop, not the launcher.
    EXPECT_EQ(QApplication::exec(), 0);
}
