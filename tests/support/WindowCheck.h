#pragma once
// A program's main window shows with its title and closes cleanly, under the offscreen platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <memory>

namespace testsupport {

template <typename Window>
void ExpectWindowShowsAndCloses(const QString& title) {
    int argc = 1;
    char name[] = "window-check";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    auto window = std::make_unique<Window>();
    window->show();
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->close());
}

}  // namespace testsupport
