#include <gtest/gtest.h>

#include "client/Client.h"
#include "client/RecordingUi.h"
#include "support/TempDir.h"

TEST(Client, KeepsTheProgramFolderItIsGiven) {
    testsupport::TempDir dir;
    client::TClient client(dir.folder());
    testsupport::RecordingUi ui;
    client.SetUi(&ui);
    EXPECT_EQ(client.GetAppFilePath("qelLog.txt"), dir.file("qelLog.txt"));
    EXPECT_TRUE(client.HasUi());
}
