// The panel-server program as the demo runs it: it prints its address, and a client session can read the
// date, fetch the list of the folder's cabinets and download them. Ends on SIGTERM.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "server/DeviceId.h"
#include "server/Internet.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

TEST(PanelServerProgram, ServesTheFolderToAClientSession) {
    const char* bin = std::getenv("TERVIO_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    testsupport::TempDir served, program;
    served.write("Tervio-Client.exe.cab", std::string(5000, 'c'));
    served.write("readme.txt", "not listed");

    // Owned by the guard: ended and reaped however the test ends.
    testsupport::ChildProcess panel(
        {std::string(bin) + "/panel-server", "--port", "0", "--folder", served.path().string()});
    ASSERT_TRUE(panel.Running());
    std::string address = panel.ReadLine();
    ASSERT_TRUE(address.starts_with("listening on 127.0.0.1:")) << address;
    address = address.substr(13);

    server::TInternet net;
    net.SetServer(address);
    net.SetScannerID("K7");
    net.SetUpdateListPage("/client/client_filelist.asp");
    net.SetUpdateFileName(program.file("qelUpdates.txt"));
    net.SetDownloadFolder(program.folder());
    ASSERT_TRUE(net.OpenSession());
    EXPECT_NE(net.GetServerTime(), 0);
    ASSERT_TRUE(net.ReceiveUpdateList()) << net.LastError();
    ASSERT_EQ(net.GetUpdateCount(), 1);
    EXPECT_EQ(net.GetUpdateList()[0].Name, "Tervio-Client.exe");
    EXPECT_EQ(net.GetUpdateSize(), 5000);
    EXPECT_TRUE(net.DownloadUpdates()) << net.LastError();
    EXPECT_EQ(program.read("Tervio-Client.exe.cab"), std::string(5000, 'c'));
    net.CloseSession();

    const int status = panel.Terminate();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
