// The main window under the offscreen platform: layout, appearance switches, status bar and the wiring of its
// items. The behaviour behind them is tested without a display in tests/client.

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QBuffer>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <map>
#include <memory>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "client/Client.h"
#include "client/ui/ClientApplication.h"
#include "client/ui/Hauptfenster.h"
#include "client/ui/QelAboutWindow.h"
#include "common/qt/StatusBar.h"
#include "platform/AppInstances.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

using client::Control;

namespace {

TClientApplication& App() {
    static int argc = 1;
    static char name[] = "gui-hauptfenster";
    static char* argv[] = {name, nullptr};
    static TClientApplication app(argc, argv);
    return app;
}

// A program folder with the given shipped settings, and the main window created on it.
struct Window {
    testsupport::TempDir dir;
    std::unique_ptr<client::TClient> client;
    std::unique_ptr<TfHauptfenster> window;

    explicit Window(const std::string& shipped = "", const std::string& user = "",
                    const std::map<std::string, std::string>& files = {}) {
        App();
        if (!shipped.empty()) dir.write("Tervio-Client.dat", shipped);
        if (!user.empty()) dir.write("Tervio-Client.ini", user);
        for (const auto& [name, bytes] : files) dir.write(name, bytes);
        // No serial port: the search at start finds none, and no real port is touched.
        std::filesystem::create_directory(dir.path() / "ports");
        ::setenv("TERVIO_COM_DIR", (dir.path() / "ports").c_str(), 1);
        client = std::make_unique<client::TClient>(dir.folder());
        window = std::make_unique<TfHauptfenster>(*client);
        window->FormCreate(dir.folder());
    }
    ~Window() {
        window.reset();
        client.reset();
    }
    TfHauptfenster& operator*() { return *window; }
    TfHauptfenster* operator->() { return window.get(); }

    std::vector<int> PanelWidths() const {
        std::vector<int> widths;
        for (int i = 0; i < window->sbStatus->Panels.Count(); ++i) widths.push_back(window->sbStatus->Panels[i].Width);
        return widths;
    }
    std::string Panel(int i) const { return window->sbStatus->Panels[i].Text; }
    // The commands (not separators) the user sees in a menu.
    QStringList Commands(Control menu) const {
        QStringList texts;
        for (QAction* item : window->ActionOf(menu)->menu()->actions())
            if (item->isVisible() && !item->isSeparator()) texts << item->text();
        return texts;
    }
};

std::vector<int> VisibleButtonWidths(TfHauptfenster& w) {
    std::vector<int> widths;
    for (QPushButton* b : {w.btnVareloPanel, w.btnSendBarcodes, w.btnOpenDiary, w.btnFindScanner})
        if (b->isVisible()) widths.push_back(b->width());
    return widths;
}

}  // namespace

TEST(MainWindow, HasTheFixedLayoutOfItsPictureButtonRowAndStatusBar) {
    Window w;
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Tervio-Client");
    EXPECT_EQ(w->font().pointSize(), 8);
    // The client area below the menu bar: 496 x 162.
    EXPECT_EQ(w->centralWidget()->size(), QSize(496, 142));
    EXPECT_EQ(w->sbStatus->geometry(), QRect(0, w->centralWidget()->geometry().bottom() + 1, 496, 20));
    EXPECT_EQ(w->iBild->geometry(), QRect(3, 3, 490, 104));
    EXPECT_FALSE(w->iBild->pixmap().isNull());
    EXPECT_EQ(w->pButtons->geometry(), QRect(0, 107, 496, 35));
    EXPECT_EQ(w->btnSendBarcodes->geometry(), QRect(3, 4, 158, 25));
    EXPECT_EQ(w->btnFindScanner->geometry(), QRect(496 - 2 - 158, 4, 158, 25));
    EXPECT_EQ(w.PanelWidths(), (std::vector<int>{396, 0, 0, 100}));
    // The search at start has found no scanner.
    EXPECT_EQ(w.Panel(0), "Scanner konnte nicht gefunden werden");
    EXPECT_EQ(w.Panel(3), "Port: COM1");
    EXPECT_FALSE(w->barScannerFind->isVisible());
    EXPECT_EQ(w->minimumSize(), w->maximumSize());  // fixed

    // Captions and start states of the actions, on their buttons and menu items.
    EXPECT_EQ(w->btnSendBarcodes->text(), "Barcodes &senden");
    EXPECT_FALSE(w->btnSendBarcodes->isEnabled());
    EXPECT_FALSE(w->btnOpenDiary->isEnabled());
    EXPECT_TRUE(w->btnFindScanner->isEnabled());
    EXPECT_EQ(w->btnFindScanner->text(), "S&canner suchen");
    EXPECT_EQ(w.Commands(Control::miFile),
              (QStringList{"Statistik ansehen...", "Nachrichten anzeigen", "Nachrichten beim Start anzeigen",
                           QString::fromUtf8("Lautstärke des Scanners"), "Beenden"}));
    EXPECT_EQ(w.Commands(Control::miHelp),
              (QStringList{"Info", QString::fromUtf8("FAQ öffnen"), "Mail an Hotline senden"}));
    EXPECT_EQ(w.Commands(Control::miScannerVolume), (QStringList{"leise", "mittel", "laut"}));
    // The three levels are radio items of one group.
    const QActionGroup* levels = w->ActionOf(Control::miVolumeSilent)->actionGroup();
    ASSERT_NE(levels, nullptr);
    EXPECT_TRUE(levels->isExclusive());
    EXPECT_EQ(levels->actions(), (QList<QAction*>{w->ActionOf(Control::miVolumeSilent),
                                                  w->ActionOf(Control::miVolumeMiddle),
                                                  w->ActionOf(Control::miVolumeLoud)}));
    for (const char* name : {"caSendBarcodes", "caOpenDiary", "caFindScanner", "caShowStats", "caCloseClient"}) {
        const auto* action = w->findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name;
        EXPECT_TRUE(action->shortcut().isEmpty()) << name;
    }
}

TEST(MainWindow, ButtonsShareTheWidthTheirNumberGives) {
    struct Case {
        const char* appearance;
        std::vector<int> widths;
    } cases[] = {
        {"[PROGRAM INIT]\nVarelo Panel Button=1\n", {117, 117, 117, 117}},
        {"", {158, 158, 158}},
        {"[APPEARANCE]\nEdit Barcodes Button=0\n", {240, 240}},
        {"[APPEARANCE]\nEdit Barcodes Button=0\nShow Find Scanner Button=0\n", {485}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.appearance);
        Window w(k.appearance);
        EXPECT_EQ(VisibleButtonWidths(*w), k.widths);
    }
    Window one("[APPEARANCE]\nSend Barcodes Button=0\nEdit Barcodes Button=0\n");
    EXPECT_EQ(one->btnFindScanner->geometry(), QRect(496 - 2 - 485, 4, 485, 25));
}

TEST(MainWindow, AnAlternativeCaptionChangesTheButtonButNotTheMenuItem) {
    Window w("[APPEARANCE]\nAlternative ScannerSearch Button Caption=Suchen\nFind Scanner in Help Menu=1\n");
    EXPECT_EQ(w->btnFindScanner->text(), "Suchen");
    EXPECT_EQ(w->ActionOf(Control::miFindScanner)->text(), "S&canner suchen");
    w->SetEnabled(Control::caFindScanner, false);  // the button still follows its action otherwise
    EXPECT_FALSE(w->btnFindScanner->isEnabled());
    EXPECT_EQ(w->btnFindScanner->text(), "Suchen");
}

TEST(MainWindow, TheHelpMenuShowsOnlyWhatItsSwitchesAllow) {
    Window none("[APPEARANCE]\nInfo Active=0\nFAQ Active=0\nHelp Mail Active=0\n");
    EXPECT_FALSE(none->ActionOf(Control::miHelp)->isVisible());
    EXPECT_EQ(none.Commands(Control::miFile), (QStringList{"Statistik ansehen...", "Nachrichten anzeigen",
                                                          "Nachrichten beim Start anzeigen",
                                                          QString::fromUtf8("Lautstärke des Scanners"), "Beenden"}));
    Window info("[APPEARANCE]\nFAQ Active=0\nHelp Mail Active=0\n");
    EXPECT_TRUE(info->ActionOf(Control::miHelp)->isVisible());
    EXPECT_EQ(info.Commands(Control::miHelp), QStringList{"Info"});
    Window update("[APPEARANCE]\nInfo Active=0\nFAQ Active=0\nHelp Mail Active=0\nScanner Update in Help Menu=1\n");
    EXPECT_EQ(update.Commands(Control::miHelp), QStringList{"Nach Scanner Update suchen"});
    Window bare("[APPEARANCE]\nShow Stats Active=0\nShow Messages Active=0\nChange Volume Active=0\n");
    EXPECT_EQ(bare.Commands(Control::miFile), QStringList{"Beenden"});
}

TEST(MainWindow, TheCountPanelTakesAHundredPixelsOfTheStatusPanel) {
    Window w("[APPEARANCE]\nShow Barcodes sent Number=1\n");
    EXPECT_EQ(w.PanelWidths(), (std::vector<int>{296, 0, 100, 100}));
    EXPECT_EQ(w.Panel(2), "");
    w->ShowSearchProgress(true);
    EXPECT_TRUE(w->barScannerFind->isVisible());
    EXPECT_EQ(w->barScannerFind->parentWidget(), w->sbStatus);
}

TEST(MainWindow, ATimedStatusReturnsToTheReadyTextTwoSecondsAfterTheLastStatusCall) {
    Window w;
    QTimer* timer = w->tStatusChange;
    // The ready text at start is timed; the search after it ends with an untimed text, which stops the timer.
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(timer->interval(), 2000);
    EXPECT_TRUE(timer->isSingleShot());

    w->SetStatus("eins", true);
    // A run keeps the interval it started with: one that the second text starts anew shows the new one, so
    // the full time runs from the second text, however long after the first it came.
    timer->setInterval(60000);
    w->SetStatus("zwei", true);
    EXPECT_TRUE(timer->isActive());
    EXPECT_GT(timer->remainingTime(), 2000);
    timer->setInterval(2000);
    w->tStatusChangeTimer();
    EXPECT_EQ(w.Panel(0), "Tervio-Client ist bereit");
    EXPECT_FALSE(timer->isActive());

    // An untimed text cancels the return.
    w->SetStatus("zeitlich", true);
    w->SetStatus("bleibt", false);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(w.Panel(0), "bleibt");
}

TEST(MainWindow, WithTimedStatusOffEveryTextStays) {
    Window w("[PROGRAM INIT]\nTimed Statusbar=0\n");
    EXPECT_EQ(w.Panel(0), "Scanner konnte nicht gefunden werden");
    EXPECT_FALSE(w->tStatusChange->isActive());
    w->SetStatus("Der Scanner wurde gefunden", true);
    EXPECT_FALSE(w->tStatusChange->isActive());
}

TEST(MainWindow, TheNewsOnStartItemKeepsTheMarkTheClientSets) {
    Window w;
    QAction* item = w->ActionOf(Control::miShowStartNews);
    ASSERT_TRUE(item->isChecked());
    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(w.client->FNewsOnStartup);
    EXPECT_EQ(w.Panel(0), "Es werden keine Nachrichten beim Programmstart angezeigt");
    item->trigger();
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(w.client->FNewsOnStartup);

    // A volume item's mark is the scanner's level, not the click's.
    QAction* loud = w->ActionOf(Control::miVolumeLoud);
    loud->trigger();
    EXPECT_FALSE(loud->isChecked());
}

TEST(MainWindow, APositionOffEveryScreenIsMovedOntoOne) {
    Window w("", "[APPEARANCE]\nForm Top=-4000\nForm Left=9000\n");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(w->frameGeometry().topLeft())) << w->x() << "," << w->y();
    Window stays("", "[APPEARANCE]\nForm Top=40\nForm Left=30\n");
    EXPECT_EQ(stays->pos(), QPoint(30, 40));
    // A window that fits at the right and bottom edges stays there too: it is measured at its own size.
    const QSize size = stays->frameGeometry().size();
    const int left = screen.right() + 1 - size.width(), top = screen.bottom() + 1 - size.height();
    Window edge("", "[APPEARANCE]\nForm Top=" + std::to_string(top) + "\nForm Left=" + std::to_string(left) + "\n");
    EXPECT_EQ(edge->pos(), QPoint(left, top));
}

TEST(MainWindow, AFailingCreationStepIsLoggedAndTheWindowStillShows) {
    // A picture in a format the settings may not name.
    Window w("[PROGRAM INIT]\nBitmap for Main Form=logo.gif\n", "", {{"logo.gif", "GIF89a"}});
    EXPECT_TRUE(w->isVisible());
    ASSERT_FALSE(w.client->lfLogFile.Records().empty());
    EXPECT_EQ(w.client->lfLogFile.Records().back().Title, "std::runtime_error in TfHauptfenster");
    EXPECT_TRUE(w->ActionOf(Control::miShowStartNews)->isChecked());  // the steps after it ran
}

TEST(MainWindow, ThePictureTheSettingsNameIsFoundByItsWindows1252Name) {
    QImage picture(30, 12, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "BMP"));
    // "Bild\xE4.bmp": the settings file and the file system both hold the name's Windows-1252 bytes.
    const std::string name = "Bild\xE4.bmp";
    Window w("[PROGRAM INIT]\nBitmap for Main Form=" + name + "\n", "", {{name, bmp.toStdString()}});
    EXPECT_EQ(w->iBild->pixmap().size(), QSize(30, 12));
    for (const auto& record : w.client->lfLogFile.Records())
        EXPECT_EQ(record.Description.find("Picture"), std::string::npos) << record.Description;
}

TEST(MainWindow, AnExceptionThatLeavesAnEventHandlerIsLoggedWithTheReceiversClass) {
    Window w;
    App().SetExceptionHandler([&](const std::string& cls, const std::string& message, const std::string& sender) {
        w.client->AppException(cls, message, sender);
    });
    QTimer::singleShot(0, w.window.get(), [] { throw std::out_of_range("index 7"); });
    QCoreApplication::processEvents();
    App().SetExceptionHandler({});
    const auto& last = w.client->lfLogFile.Records().back();
    EXPECT_EQ(last.Title, "std::out_of_range in TfHauptfenster");
    EXPECT_EQ(last.Description, "index 7");
}

// While an update check runs, the main window takes no command, but a window it owns (a news window that
// opens modally when the news are read anew after the update) still takes clicks.
TEST(MainWindow, DisabledForACheckItKeepsTheWindowsItOwnsUsable) {
    Window w;
    QDialog owned(w.window.get());
    w.window->SetMainWindowEnabled(false);
    EXPECT_FALSE(w.window->btnFindScanner->isEnabled());
    EXPECT_FALSE(w.window->menuBar()->isEnabled());
    EXPECT_TRUE(owned.isEnabled());
    w.window->SetMainWindowEnabled(true);
    EXPECT_TRUE(w.window->btnFindScanner->isEnabled());
    EXPECT_TRUE(w.window->menuBar()->isEnabled());
}

TEST(MainWindow, TheInfoItemShowsTheAboutWindowWithTheSettingsHomepageAndPhone) {
    Window w("[CONTACT DALVEK]\nDalvek Homepage=https://www.example.org/panel\nHotline Phone Number=0800 555 0100\n");
    TfQelAboutWindow about(w.window.get());
    w->SetWindows(nullptr, &about, nullptr, nullptr);
    w.client->SetWindowsReady();
    QTimer::singleShot(0, &about, [&] {
        EXPECT_TRUE(about.isVisible());
        EXPECT_EQ(about.lHomepage->text(), "https://www.example.org/panel");
        EXPECT_EQ(about.lHotlineTel->text(), "0800 555 0100");
        about.bOK->click();
    });
    w->ActionOf(Control::menInfo)->trigger();
    EXPECT_FALSE(about.isVisible());
}

// Closed (its close box, "Beenden", a request to end) while the scanner search of the creation step waits
// on a port that never answers, the client ends through its normal end when the search is over: no message
// loop is left running without a window, and the user settings are written.
TEST(MainWindow, ACloseDuringTheSearchAtStartEndsTheClientThroughItsNormalEnd) {
    App();
    testsupport::TempDir dir;
    const int silent = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(silent, 0);
    ASSERT_TRUE(::grantpt(silent) == 0 && ::unlockpt(silent) == 0);
    std::filesystem::create_directory(dir.path() / "ports");
    std::filesystem::create_symlink(::ptsname(silent), dir.path() / "ports" / "COM1");
    ::setenv("TERVIO_COM_DIR", (dir.path() / "ports").c_str(), 1);

    platform::VirtualClock clock;
    platform::ScopedClock scoped(clock);
    // The search lets the window's messages run while it waits, as it does in the client.
    clock.OnProcessMessages = [] { QCoreApplication::processEvents(); };
    auto client = std::make_unique<client::TClient>(dir.folder());
    auto window = std::make_unique<TfHauptfenster>(*client);
    bool closed = false;
    clock.OnSleep = [&](unsigned) {
        if (!closed && window->isVisible()) closed = window->close();
    };
    window->FormCreate(dir.folder());
    QCoreApplication::processEvents();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(window->TerminationRequested());

    // A loop that ran all the same would wait for a close that is over: it is ended after a while.
    bool loopRan = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        loopRan = true;
        QCoreApplication::exit(1);
    });
    guard.start(5000);
    window->RunMessageLoop();
    EXPECT_FALSE(loopRan);
    window.reset();  // the destruction step
    EXPECT_TRUE(platform::fs::FileExists(dir.file("Tervio-Client.ini")));
    client.reset();
    ::close(silent);
}

// A later start hands over to the running client: its window shows, also when it was hidden.
TEST(MainWindow, AHandOverShowsAHiddenWindow) {
    Window w;
    testsupport::TempDir programs;
    programs.write("client", "");
    platform::AppInstances first, later;
    ASSERT_EQ(first.Claim(programs.file("client"), {}), platform::AppInstances::Role::First);
    w->WatchInstances(&first);
    w->hide();
    ASSERT_EQ(later.Claim(programs.file("client"), {"x"}), platform::AppInstances::Role::Other);
    for (int i = 0; i < 200 && !w->isVisible(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(w->isVisible());
}
