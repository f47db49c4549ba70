/*
 * Checks that the main window shows its title, becomes visible and accepts being closed.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "client/Client.h"
#include "client/ui/Hauptfenster.h"
#include "support/TempDir.h"

TEST(ClientWindow, ShowsItsTitleAndCloses) {
    int argc = 1;
    char name[] = "window-check";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    testsupport::TempDir dir;
    client::TClient client(dir.folder());
    TfHauptfenster window(client);
    window.show();
    EXPECT_EQ(window.windowTitle(), "Tervio-Client");
    EXPECT_TRUE(window.isVisible());
    // close returns true only when the window accepted the close.
    EXPECT_TRUE(window.close());
}
