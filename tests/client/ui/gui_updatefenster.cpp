/*
 * Tests the update window a client owns, with each test building its own QApplication and a client
 * on a temporary program folder. Constructing the window attaches it to the client's update run,
 * and destroying it detaches it again. The run then drives the window through `Window()`: showing
 * and hiding it, setting the status message and the progress, and enabling the cancel button. A
 * click on that button sets the run's `FCancel` flag.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "client/Client.h"
#include "client/ui/UpdateFenster.h"
#include "common/qt/StatusBar.h"
#include "support/TempDir.h"

namespace {

// QApplication keeps references to argc and argv, so both live at namespace scope and outlive
// every application object the tests create.
int argc = 1;
char name[] = "update-window";
char* argv[] = {name, nullptr};

}  // namespace

TEST(UpdateWindow, LaysOutItsPartsAndWiresCancelToTheRun) {
    QApplication app(argc, argv);
    testsupport::TempDir program;
    client::TClient client(program.folder());
    {
        // The window lives in an inner block so that its destructor has run before the last check
        // that the run no longer has a window.
        TfrmUpdateWindow window(client);
        EXPECT_TRUE(client.UpdateRun.HasWindow());
        EXPECT_EQ(window.windowTitle(), "Tervio-Client Update");
        EXPECT_EQ(window.size(), QSize(496, 152));
        EXPECT_FALSE(window.isVisible());  // created hidden
        EXPECT_FALSE(window.barProgress->isEnabled());
        EXPECT_EQ(window.btnCancel->text(), "Abbrechen");
        EXPECT_EQ(window.btnCancel->size(), QSize(75, 25));
        EXPECT_EQ(window.barProgress->height(), 17);

        client.UpdateRun.Window().ShowWindow();
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(client.UpdateRun.Window().IsWindowVisible());
        client.UpdateRun.Window().SetMessage("Die Dateien werden heruntergeladen");
        EXPECT_EQ(window.barTextMessage->Panels[0].Text.str(), "Die Dateien werden heruntergeladen");
        // A report of 250 has to show as 100 on the bar.
        client.UpdateRun.DownloadProgress(nullptr, 250);
        EXPECT_EQ(window.barProgress->value(), 100);

        // The flag is cleared first, so only the click can be what sets it.
        client.UpdateRun.FCancel = false;
        window.btnCancel->click();
        EXPECT_TRUE(client.UpdateRun.FCancel);
        client.UpdateRun.Window().SetCancelEnabled(false);
        EXPECT_FALSE(window.btnCancel->isEnabled());
        client.UpdateRun.Window().HideWindow();
        EXPECT_FALSE(window.isVisible());
    }
    // Leaving the block destroyed the window, and that detached it from the update run.
    EXPECT_FALSE(client.UpdateRun.HasWindow());
}

// The update check disables the main window for its whole run, and Qt passes that on to the windows the
// main window owns: the update window it shows must still take the press on its cancel button.
TEST(UpdateWindow, StaysUsableWhileTheMainWindowIsDisabled) {
    QApplication app(argc, argv);
    testsupport::TempDir program;
    client::TClient client(program.folder());
    QWidget main;
    main.show();
    TfrmUpdateWindow window(client, &main);
    // The main window is disabled after the update window is created with it as parent, the same
    // order the update check uses.
    main.setEnabled(false);
    client.UpdateRun.Window().ShowWindow();
    EXPECT_TRUE(window.btnCancel->isEnabled());
    client.UpdateRun.FCancel = false;
    window.btnCancel->click();
    EXPECT_TRUE(client.UpdateRun.FCancel);
    // Pressing cancel must not enable the main window again.
    EXPECT_FALSE(main.isEnabled());
}

TEST(UpdateWindow, ShowsThePictureTheSettingsName) {
    QApplication app(argc, argv);
    testsupport::TempDir program;
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // ASSERT stops the test here, because without the file the size check further down would say
    // nothing.
    ASSERT_TRUE(picture.save(QString::fromStdString(program.file("update.jpg")), "JPG"));
    client::TClient client(program.folder());
    client.Settings.BitmapForUpdateForm = "update.jpg";
    TfrmUpdateWindow window(client);
    // The loaded pixmap keeps the picture's own 40 by 20 pixels.
    EXPECT_EQ(window.imgUpdateBitmap->pixmap().size(), QSize(40, 20));
}
