// The panel-server program as the demo runs it: it prints its address, and a client session can read the
// date, fetch the list of the folder's cabinets and download them; it prints every envelope it accepts.
// Ends on SIGTERM.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "server/DeviceId.h"
#include "server/Internet.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

TEST(PanelServerProgram, ServesTheFolderToAClientSession) {
    const char* bin = std::getenv("TERVIO_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    testsupport::TempDir served, program;
    served.write("Tervio-Client.exe.cab", std::string(5000, 'c'));
    served.write("readme.txt", "not listed");

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string exe = std::string(bin) + "/panel-server";
    const std::string folder = served.path().string();
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("--port"), const_cast<char*>("0"),
                    const_cast<char*>("--folder"), const_cast<char*>(folder.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0) << exe;
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    char line[256] = {};
    ASSERT_NE(fgets(line, sizeof line, lines), nullptr);
    std::string address(line);
    ASSERT_TRUE(address.starts_with("listening on 127.0.0.1:")) << address;
    address = address.substr(13, address.find_last_not_of("\r\n") - 12);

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

    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    fclose(lines);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PanelServerProgram, PrintsEachEnvelopeItAccepts) {
    const char* bin = std::getenv("TERVIO_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    testsupport::TempDir program;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string exe = std::string(bin) + "/panel-server";
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0) << exe;
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    char line[512] = {};
    ASSERT_NE(fgets(line, sizeof line, lines), nullptr);
    std::string address(line);
    address = address.substr(13, address.find_last_not_of("\r\n") - 12);

    const std::string envelope =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<dalvek_envelope>\r\n  <body>\r\n    <codes deviceid=\"K7\">\r\n"
        "      <item barcode=\"4006381333931\" symbology=\"M\xFCsli\"/>\r\n    </codes>\r\n  </body>\r\n</dalvek_envelope>\r\n";
    program.write("qelXMLFile.xml", envelope);
    server::TInternet net;
    net.SetServer(address);
    net.SetBarcodesSendPage("/entry/parentreceive.asp");
    net.SetXMLFileName(program.file("qelXMLFile.xml"));
    net.SetResponseFileName(program.file("qelResponse.txt"));
    ASSERT_TRUE(net.OpenSession());
    net.SetScannerID("K7");
    std::string reply;
    ASSERT_TRUE(net.SendBarcodes(reply));
    const std::string stamp = reply.substr(0, 12);
    net.CloseSession();
    kill(pid, SIGTERM);

    std::string printed;
    while (fgets(line, sizeof line, lines)) printed += line;
    int status = 0;
    waitpid(pid, &status, 0);
    fclose(lines);
    std::string utf8 = envelope;
    utf8.replace(utf8.find("M\xFC"), 2, "M\xC3\xBC");
    EXPECT_EQ(printed, "accepted envelope: deviceid=" + server::MakeDeviceIdValue("K7") + " items=1 reply=" + stamp +
                           "\n" + utf8 + "\n");
}

}  // namespace
