#include <gtest/gtest.h>

#include <QApplication>

#include "launcher/LancherMain.h"

TEST(LauncherWindow, ShowsItsTitleAndCloses) {
    int argc = 1;
    char name[] = "gui_startup";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    auto* window = new TfqelLancher;
    window->show();
    EXPECT_EQ(window->windowTitle(), "Tervio-Launcher");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->close());
    delete window;
}
