/*
 * Tests the Qt helpers. They cover text conversion between Windows-1252 byte strings and QString,
 * and the geometry of status bar panels with placing a widget inside one. They also cover
 * TranslateComponent, which walks a window's widgets, menus and actions and passes each text
 * through a translate function. That function is either one the caller gives or the catalogue
 * bound through platform. The suite shares a single QApplication.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <map>

#include "common/qt/FormTranslation.h"
#include "common/qt/MyMethodsQt.h"
#include "common/qt/QtText.h"
#include "common/qt/StatusBar.h"
#include "platform/Translation.h"
#include "support/TempDir.h"

namespace {

int argc = 1;
char name[] = "gui_helpers";
char* argv[] = {name, nullptr};

class QtTest : public ::testing::Test {
protected:
    // Only one QApplication may exist per process, so it is created once for the suite, only if no
    // other suite made one, and is not deleted.
    static void SetUpTestSuite() {
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
};

}  // namespace

TEST_F(QtTest, TextsConvertBetweenWindows1252AndQt) {
    const std::string ansi = "\xDC" "berpr\xFC" "fe \x80";  // "Überprüfe €"
    const QString text = tervio::ToQString(ansi);
    EXPECT_EQ(text, QString::fromUtf8("Überprüfe €"));
    EXPECT_EQ(tervio::FromQString(text), ansi);
    // A character with no Windows-1252 form comes back as a question mark.
    EXPECT_EQ(tervio::FromQString(QString::fromUtf8("日")), "?");
}

TEST_F(QtTest, PlaceInStatusPanelFillsThePanelLessTheMargin) {
    QMainWindow window;
    auto* bar = new TStatusBar;
    window.setStatusBar(bar);
    // Widths 120 and 200; the -1 panel takes what is left, which the check on panel 2's right edge
    // confirms.
    bar->Panels.Add(120);
    bar->Panels.Add(200);
    bar->Panels.Add(-1);
    bar->Panels[0].Text = "COM3";
    window.resize(640, 480);
    window.show();

    // Panel 1 starts at 120, right where the 120 pixels of panel 0 end.
    const QRect panel = bar->PanelRect(1);
    EXPECT_EQ(panel.left(), 120);
    EXPECT_EQ(panel.width(), 200);
    EXPECT_EQ(panel.top(), 0);
    EXPECT_EQ(panel.height(), bar->height());
    EXPECT_EQ(bar->PanelRect(2).right(), bar->width() - 1);
    // Index 3 is past the three panels, so its rectangle is null.
    EXPECT_TRUE(bar->PanelRect(3).isNull());
    EXPECT_EQ(bar->Panels[0].Text.str(), "COM3");

    auto* progress = new QProgressBar(&window);
    // The margin of 2 is taken from each side. For panel 1 this gives x 122, width 196, and the
    // bar's height less 4.
    MyMethods::PlaceInStatusPanel(bar, 1, progress, 2);
    EXPECT_EQ(progress->parentWidget(), bar);
    EXPECT_EQ(progress->geometry(), QRect(panel.left() + 2, panel.top() + 2, panel.width() - 4, panel.height() - 4));
    EXPECT_TRUE(progress->isVisible());

    // A panel the bar lacks moves nothing.
    const QRect before = progress->geometry();
    // The bar has no panel 7, so the call returns without moving or reparenting the widget.
    MyMethods::PlaceInStatusPanel(bar, 7, progress, 2);
    EXPECT_EQ(progress->geometry(), before);
}

TEST_F(QtTest, TranslateComponentTranslatesEveryTextOnce) {
    // The fake catalogue works on Windows-1252 bytes, as the real one does.
    const std::map<std::string, std::string> catalogue = {
        {"Main window", "Hauptfenster"},
        {"Port", "Anschlu\xDF"},
        {"Send", "Senden"},
        {"Send barcodes", "Barcodes senden"},
        {"Sends the scanned purchases", "Sendet die gescannten Eink\xE4" "ufe"},
        {"Log file", "Protokoll"},
        {"Options", "Optionen"},
        {"&File", "&Datei"},
        {"E&xit", "&Beenden"},
        {"Ends the program", "Beendet das Programm"},
        {"Statistics", "Statistik"},
        {"Click to send", "Zum Senden klicken"},
        {"\xDC" "ber", "About"},
        // Chains that would show a text translated twice.
        {"Senden", "WRONG"},
        {"Hauptfenster", "WRONG"},
        {"Barcodes senden", "WRONG"},
    };
    // Counts lookups of empty text. The blank label must not reach the catalogue at all, hence the
    // expected zero at the end.
    int emptyLookups = 0;
    // Texts missing from the catalogue come back unchanged, which is what leaves the untouched
    // label as it was.
    tervio::TTranslateFunction translate = [&](const std::string& text) {
        if (text.empty()) ++emptyLookups;
        const auto it = catalogue.find(text);
        return it == catalogue.end() ? text : it->second;
    };

    QMainWindow window;
    window.setWindowTitle("Main window");
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    auto* label = new QLabel("Port");
    auto* button = new QPushButton("Send");
    button->setToolTip("Click to send");
    auto* check = new QCheckBox("Log file");
    auto* group = new QGroupBox("Options");
    auto* tabs = new QTabWidget;
    tabs->addTab(new QWidget, "Statistics");
    // This tab is only translated if the function receives Windows-1252 bytes, since its catalogue
    // key is written in them.
    tabs->addTab(new QWidget, QString::fromUtf8("Über"));
    auto* untouched = new QLabel("Not in the catalogue");
    auto* blank = new QLabel("");
    for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(button), static_cast<QWidget*>(check),
                       static_cast<QWidget*>(group), static_cast<QWidget*>(tabs), static_cast<QWidget*>(untouched),
                       static_cast<QWidget*>(blank)})
        layout->addWidget(w);
    window.setCentralWidget(central);

    QMenu* file = window.menuBar()->addMenu("&File");
    QAction* send = file->addAction("Send barcodes");
    send->setToolTip("Sends the scanned purchases");
    QAction* exit = file->addAction("E&xit");
    exit->setStatusTip("Ends the program");
    // Reachable both from the menu and from the window. The "WRONG" entry for its translation
    // would show if the second visit translated it again.
    window.addAction(send);  // the same action reached a second way

    // One call covers the whole tree: window title, central widgets, tool tips, tab texts, menu
    // titles and actions.
    tervio::TranslateComponent(&window, translate);

    EXPECT_EQ(window.windowTitle(), "Hauptfenster");
    EXPECT_EQ(label->text(), QString::fromUtf8("Anschluß"));
    EXPECT_EQ(button->text(), "Senden");
    EXPECT_EQ(button->toolTip(), "Zum Senden klicken");
    EXPECT_EQ(check->text(), "Protokoll");
    EXPECT_EQ(group->title(), "Optionen");
    EXPECT_EQ(tabs->tabText(0), "Statistik");
    EXPECT_EQ(tabs->tabText(1), "About");
    EXPECT_EQ(untouched->text(), "Not in the catalogue");
    EXPECT_EQ(file->title(), "&Datei");
    EXPECT_EQ(send->text(), "Barcodes senden");
    EXPECT_EQ(send->toolTip(), QString::fromUtf8("Sendet die gescannten Einkäufe"));
    EXPECT_EQ(exit->text(), "&Beenden");
    // An action without a tool tip of its own keeps showing its (translated) text.
    EXPECT_EQ(exit->toolTip(), "Beenden");
    EXPECT_EQ(exit->statusTip(), "Beendet das Programm");
    EXPECT_EQ(emptyLookups, 0);
}

TEST_F(QtTest, TranslateComponentUsesTheBoundCatalogue) {
    testsupport::TempDir dir;
    dir.write("de.po",
              "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
              "msgid \"Settings\"\nmsgstr \"Einstellungen\"\n\n"
              "msgid \"Check port\"\nmsgstr \"Anschluss \u00fcberpr\u00fcfen\"\n");
    // msgfmt compiles the .po text into the binary catalogue; without it the rest of the test
    // cannot run.
    ASSERT_EQ(testsupport::RunProgram({"msgfmt", "-o", dir.file("de.mo"), dir.file("de.po")}), 0);
    // Binding makes the one-argument TranslateComponent look texts up in this catalogue.
    ASSERT_TRUE(platform::BindCatalogue(dir.file("de.mo")));

    QWidget form;
    form.setWindowTitle("Settings");
    auto* button = new QPushButton("Check port", &form);
    auto* blank = new QLabel("", &form);
    tervio::TranslateComponent(&form);
    // Unbound straight away so that later tests see no catalogue; texts already set on the widgets
    // keep their translation.
    platform::UnbindCatalogue();

    EXPECT_EQ(form.windowTitle(), "Einstellungen");
    EXPECT_EQ(button->text(), QString::fromUtf8("Anschluss \u00fcberpr\u00fcfen"));
    // The empty text is not looked up: the catalogue's header stays out of the window.
    EXPECT_EQ(blank->text(), "");
}
