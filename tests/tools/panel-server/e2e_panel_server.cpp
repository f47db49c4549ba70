// The panel-server program as the demo runs it: it prints its address, and a client session can read the
// date, fetch the list of the folder's cabinets and download them; it prints every envelope it accepts.
// Ends on SIGTERM.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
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

TEST(PanelServerProgram, PrintsEachEnvelopeItAccepts) {
    const char* bin = std::getenv("TERVIO_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    testsupport::TempDir program;
    testsupport::ChildProcess panel({std::string(bin) + "/panel-server"});
    ASSERT_TRUE(panel.Running());
    const std::string address = panel.ReadLine().substr(13);

    const std::string envelope =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<dalvek_envelope>\r\n  <body>\r\n    <codes deviceid=\"K7\">\r\n"
        "      <item barcode=\"4006381333931\" symbology=\"M\xFCsli\"/>\r\n    </codes>\r\n  </body>\r\n</dalvek_envelope>\r\n";
    program.write("qelXMLFile.xml", envelope);
    server::TInternet net;
    net.SetServer(address);
    net.SetBarcodesSendPage("/entry/parentreceive.asp");
    net.SetXMLFileName(program.file("qelXMLFile.xml"));
    net.SetResponseFileName(program.file("qelResponse.txt"));
    net.SetScannerID("K7");
    ASSERT_TRUE(net.OpenSession());
    std::string reply;
    ASSERT_TRUE(net.SendBarcodes(reply));
    net.CloseSession();

    // A line about the envelope, then its text in UTF-8, line for line.
    EXPECT_EQ(panel.ReadLine(), "accepted envelope: deviceid=" + server::MakeDeviceIdValue("K7") +
                                    " items=1 reply=" + reply.substr(0, 12));
    std::string utf8 = envelope;
    utf8.replace(utf8.find("M\xFC"), 2, "M\xC3\xBC");
    std::string text;
    for (std::size_t lines = std::count(utf8.begin(), utf8.end(), '\n'); lines > 0; --lines) text += panel.ReadLine() + "\r\n";
    EXPECT_EQ(text, utf8);
    EXPECT_EQ(panel.Terminate(), 0);
}

}  // namespace
