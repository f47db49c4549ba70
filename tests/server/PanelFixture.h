#pragma once
// A TInternet talking to an in-process panel test server on loopback, with short time-outs and the
// virtual clock installed, and a temporary program folder.

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "server/Internet.h"
#include "support/TempDir.h"
#include "tools/panel-server/PanelServer.h"

namespace testsupport {

class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        panel = std::make_unique<panelserver::PanelServer>(cabinets.path().string());
        ASSERT_TRUE(panel->Start());
        net.SetServer(panel->HostPort());
        net.SetScannerID("K123456");
        net.SetXMLFileName(dir.file("qelXMLFile.xml"));
        net.SetResponseFileName(dir.file("qelResponse.txt"));
        net.SetUpdateFileName(dir.file("qelUpdates.txt"));
        net.SetDownloadFolder(dir.folder());
        net.SetBarcodesSendPage("/entry/parentreceive.asp");
        net.SetOpenDiaryPage("/entry/start_redir.asp");
        net.SetOpenVareloPage("/entry/redir_varel.asp");
        net.SetOpenFAQPage("/faq/faq.html");
        net.SetUpdateListPage("/client/client_filelist.asp");
        net.SetMaintaincePage("/wartung.asp");
        auto& t = net.HttpTimeouts();
        t.ConnectMs = 2000;
        t.GetStallMs = 2000;
        t.PostSendMs = 2000;
        t.PostReceiveMs = 2000;
        t.QueryDataMs = 2000;
    }

    void TearDown() override {
        // The client's persistent connections go first, so that the server need not wait them out.
        net.CloseSession();
        panel->Stop();
    }

    platform::VirtualClock clock;
    platform::ScopedClock scoped{clock};
    TempDir dir;       // the program folder
    TempDir cabinets;  // what the server serves
    std::unique_ptr<panelserver::PanelServer> panel;
    server::TInternet net;
};

}  // namespace testsupport
