/*
 * Starts a Qt application, shows the main window, checks its title and that it is visible, then
 * closes and deletes it.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "client/Hauptfenster.h"

TEST(ClientWindow, ShowsItsTitleAndCloses) {
    int argc = 1;
    char name[] = "gui_startup";
    char* argv[] = {name, nullptr};
    // The application must exist before any widget, so it is made before the window.
    QApplication app(argc, argv);
    auto* window = new TfHauptfenster;
    window->show();
    EXPECT_EQ(window->windowTitle(), "Tervio-Client");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->close());
    delete window;
}
