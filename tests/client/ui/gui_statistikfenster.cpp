// The statistics window's layout, what it shows, and how it closes (offscreen).

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QTimer>

#include "client/Client.h"
#include "client/ui/Statistikfenster.h"
#include "common/qt/QtText.h"
#include "platform/Text.h"
#include "support/TempDir.h"

namespace {

// QApplication keeps references to these, so they live at namespace scope.
int argc = 1;
char name[] = "statistics-window";
char* argv[] = {name, nullptr};

TEST(StatisticsWindow, ShowsTheLinesUnchangedAndClosesWithEscOrItsButton) {
    QApplication app(argc, argv);
    testsupport::TempDir dir;
    client::TClient client(dir.folder());
    TfStatistik window(client);
    EXPECT_EQ(window.windowTitle(), "Statistik");
    EXPECT_EQ(window.size(), QSize(619, 208));
    EXPECT_EQ(tervio::FromQString(window.lCaption->text()),
              platform::Ansi("Liste der letzten Übertragungen von Barcodes"));
    EXPECT_EQ(tervio::FromQString(window.bClose->text()), platform::Ansi("Schließen"));
    EXPECT_TRUE(window.mStatistic->isReadOnly());
    EXPECT_TRUE(window.bClose->isDefault());

    const std::vector<std::string> lines = {"[03/16/09 08:00:00]\t2 Barcodes, ScannerID: 1>>2 Port: COM3>Erfolgreich",
                                            "[12/30/99]\t0 Barcodes, ScannerID:  Port: COM1>"};
    window.SetLines({"old"});
    // The second call replaces the first list entirely, and the lines appear unchanged, joined by
    // newlines, including a line whose fields are empty.
    window.SetLines(lines);
    EXPECT_EQ(tervio::FromQString(window.mStatistic->toPlainText()), lines[0] + "\n" + lines[1]);

    window.show();
    // Processing events lets the layout settle before geometry is read.
    QApplication::processEvents();
    EXPECT_EQ(window.pCaption->height(), 25);
    EXPECT_EQ(window.pButton->height(), 36);
    EXPECT_EQ(window.bClose->size(), QSize(75, 25));
    EXPECT_GT(window.bClose->geometry().left(), window.width() / 2);
    EXPECT_GE(window.mStatistic->geometry().top(), 25);
    // The text area lies between the 25-pixel caption panel and the 36-pixel button panel, so its
    // bottom is at most 172.
    EXPECT_LE(window.mStatistic->geometry().bottom(), 208 - 36);

    // A modal showing ends with Esc, and again with the button.
    QTimer::singleShot(0, [&] {
        // Esc goes to the focused widget, or to the window itself when nothing has focus; the step
        // is queued before ShowLines because that call blocks until the window closes.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(window.focusWidget() ? window.focusWidget() : &window, &esc);
    });
    window.ShowLines(lines);
    EXPECT_FALSE(window.isVisible());
    QTimer::singleShot(0, [&] { window.bClose->click(); });
    // The second modal showing replaces the text with the new lines.
    window.ShowLines({"next"});
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(tervio::FromQString(window.mStatistic->toPlainText()), "next");
}

}  // namespace
