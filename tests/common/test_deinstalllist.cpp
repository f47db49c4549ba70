/*
 * Tests AddToDeinstallList, which appends a path to a list file with CRLF line ends unless the
 * list already holds it in any letter case. A fault injector makes single file operations fail, to
 * show that a failure leaves the existing list as it was.
 */
#include <gtest/gtest.h>

#include "common/DeinstallList.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

TEST(DeinstallList, EachPathOnceWhateverItsLetterCase) {
    testsupport::TempDir dir;
    const std::string list = dir.file("qelUninstall.txt");
    ASSERT_TRUE(AddToDeinstallList(list, dir.file("qelLog.txt")));
    ASSERT_TRUE(AddToDeinstallList(list, dir.file("Tervio-Client.ini")));
    // Differs from the first path only in letter case, so it is not added again.
    ASSERT_TRUE(AddToDeinstallList(list, dir.file("QELLOG.TXT")));
    // This is the list's own path in other letter case, and the expected content shows it is not
    // written either.
    ASSERT_TRUE(AddToDeinstallList(list, dir.file("qelUNINSTALL.txt")));
    EXPECT_EQ(dir.read("qelUninstall.txt"), dir.file("qelLog.txt") + "\r\n" + dir.file("Tervio-Client.ini") + "\r\n");
}

TEST(DeinstallList, ExistingLinesStayAndTheListIsOnlyWrittenForANewPath) {
    testsupport::TempDir dir;
    dir.write("list.txt", "C:\\a.txt\nC:\\b.txt");  // written elsewhere, without CR and final line end
    const std::string list = dir.file("list.txt");
    // From here every write fails, while reads still work.
    platform::fs::SetFaultInjector([](platform::fs::FileOp op, const std::string&) {
        return op == platform::fs::FileOp::Write;
    });
    // Found despite the different case, so no write is needed and the call succeeds.
    EXPECT_TRUE(AddToDeinstallList(list, "c:\\B.TXT"));  // found: nothing is written
    // A new path needs a write, and the write fails.
    EXPECT_FALSE(AddToDeinstallList(list, "C:\\c.txt"));
    platform::fs::SetFaultInjector({});
    EXPECT_EQ(dir.read("list.txt"), "C:\\a.txt\nC:\\b.txt");
    // A list that cannot be read, or cannot even be looked at, is not replaced by one of the new path alone.
    for (const platform::fs::FileOp failing : {platform::fs::FileOp::Read, platform::fs::FileOp::Examine}) {
        platform::fs::SetFaultInjector(
            [failing](platform::fs::FileOp op, const std::string&) { return op == failing; });
        EXPECT_FALSE(AddToDeinstallList(list, "C:\\c.txt"));
        platform::fs::SetFaultInjector({});
        EXPECT_EQ(dir.read("list.txt"), "C:\\a.txt\nC:\\b.txt");
    }
    ASSERT_TRUE(AddToDeinstallList(list, "C:\\c.txt"));
    // The successful write rewrites the old lines with CRLF and a final line end, then appends the
    // new path.
    EXPECT_EQ(dir.read("list.txt"), "C:\\a.txt\r\nC:\\b.txt\r\nC:\\c.txt\r\n");
}
