#include <gtest/gtest.h>

#include <QApplication>

#include "launcher/LancherMain.h"
#include "platform/Text.h"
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

    window.ShowStatus(platform::Ansi("Tervio-Client wird gestartet – bitte warten"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.labLancherStatus->text(), QString::fromUtf8("Tervio-Client wird gestartet – bitte warten"));
}
