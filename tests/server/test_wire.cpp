// The requests exactly as they leave the client, byte for byte, read by a bare socket on loopback that
// answers each connection once with a canned reply.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/Clock.h"
#include "server/DeviceId.h"
#include "server/Internet.h"
#include "support/TempDir.h"

namespace {

// Accepts connections one after the other, reads one request from each (headers and a Content-Length
// body), keeps its bytes and answers with the reply given, then closes the connection.
class RawServer {
public:
    // The port is left at zero, so the kernel picks a free loopback port, and getsockname reads it
    // back into port_. The serving thread starts only after the socket listens.
    explicit RawServer(std::string reply) : reply_(std::move(reply)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(fd_, 4);
        thread_ = std::thread([this] { Serve(); });
    }
    // stop_ is checked after each 20 ms poll, so join waits at most about that long, plus any
    // request still being read. The socket is closed only after the thread has ended.
    ~RawServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
    // Returns a copy taken under the lock, so callers never see the vector while Serve appends to
    // it.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_;
    }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::string in;
            char buf[4096];
            for (;;) {
                const auto end = in.find("\r\n\r\n");
                if (end != std::string::npos) {
                    std::size_t length = 0;
                    const auto at = in.find("Content-Length: ");
                    // Adding 16 skips the "Content-Length: " prefix, and stoul stops at the
                    // following \r. The header counts only before the blank line. For example, a
                    // blank line at offset 100 and a length of 17 need 121 bytes.
                    if (at != std::string::npos && at < end) length = std::stoul(in.substr(at + 16));
                    if (in.size() >= end + 4 + length) break;
                }
                pollfd q{c, POLLIN, 0};
                // Silence for 2 s or a closed connection ends the read, and the partial request is
                // still recorded and answered.
                if (::poll(&q, 1, 2000) <= 0) break;
                const ssize_t got = ::read(c, buf, sizeof buf);
                if (got <= 0) break;
                in.append(buf, static_cast<std::size_t>(got));
            }
            {
                std::lock_guard<std::mutex> guard(lock_);
                requests_.push_back(in);
            }
            (void)!::write(c, reply_.data(), reply_.size());
            ::close(c);
        }
    }

    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex lock_;
    std::vector<std::string> requests_;
};

// The User-Agent line every request is expected to carry.
const std::string kAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows 98)\r\n";

class WireTest : public ::testing::Test {
protected:
    void SetUp() override {
        net.SetServer(raw.HostPort());
        net.SetScannerID("K123456");
        net.SetXMLFileName(dir.file("qelXMLFile.xml"));
        net.SetResponseFileName(dir.file("qelResponse.txt"));
        net.SetUpdateFileName(dir.file("qelUpdates.txt"));
        net.SetDownloadFolder(dir.folder());
        auto& t = net.HttpTimeouts();
        // Every client timeout is 2000 ms, which matches the server's own read wait per chunk.
        t.ConnectMs = t.GetStallMs = t.PostSendMs = t.PostReceiveMs = t.QueryDataMs = 2000;
        ASSERT_TRUE(net.OpenSession());
    }
    void TearDown() override { net.CloseSession(); }

    std::string Host() const { return "Host: " + raw.HostPort() + "\r\n"; }

    platform::VirtualClock clock;
    // Members are built in declaration order, so the clock is installed and the server listens
    // before net exists, and net is destroyed before them.
    platform::ScopedClock scoped{clock};
    testsupport::TempDir dir;
    // The reply announces four body bytes and closes the connection, so the client reads "abcd"
    // and then sees end of file.
    RawServer raw{
        "HTTP/1.1 200 OK\r\nDate: Thu, 24 Dec 2009 10:20:30 GMT\r\nContent-Length: 4\r\nConnection: close\r\n\r\n"
        "abcd"};
    server::TInternet net;
};

// The file mixes bare \n and \r\n line ends. The expected body has every line ending in \r\n, a
// final \r\n added, and 17 bytes in total. The device id is appended to the send page as a
// deviceid query parameter.
TEST_F(WireTest, EnvelopePost) {
    dir.write("qelXMLFile.xml", "<a>\n<b/>\r\n</a>");
    net.SetBarcodesSendPage("/entry/parentreceive.asp");
    std::string reply;
    ASSERT_TRUE(net.SendBarcodes(reply)) << net.LastError();
    EXPECT_EQ(reply, "abcd");
    const std::string body = "<a>\r\n<b/>\r\n</a>\r\n";
    ASSERT_EQ(raw.Requests().size(), 1u);
    EXPECT_EQ(raw.Requests()[0], "POST /entry/parentreceive.asp?deviceid=" + server::MakeDeviceIdValue("K123456") +
                                     " HTTP/1.1\r\n" + Host() + kAgent +
                                     "Accept: */*\r\n"
                                     "Content-Type: application/x-www-form-urlencoded\r\n"
                                     "Content-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body);
}

// Four calls produce four GET requests, recorded in order. The update list URL already has a
// query, so deviceid is joined with &. Only the file download goes without a Referer.
TEST_F(WireTest, PageRequests) {
    const std::string page_headers =
        "Accept: */*\r\nReferer: http://" + raw.HostPort() + "/index.html\r\nAccept-Language: de\r\n\r\n";
    const std::string id = server::MakeDeviceIdValue("K123456");

    EXPECT_NE(net.GetServerTime(), 0);
    net.SetMaintaincePage("/wartung.asp");
    std::string message;
    EXPECT_FALSE(net.CheckMaintenance(message));
    net.SetUpdateListPage("/client/client_filelist.asp?v=1");
    EXPECT_TRUE(net.ReceiveUpdateList());
    // One update line with ';'-separated fields whose URL points back at the raw server, so
    // DownloadUpdates makes the fourth request there.
    net.ParseUpdateList("a.dll;1;4;http://" + raw.HostPort() + "/files/a.cab\r\n");
    EXPECT_TRUE(net.DownloadUpdates()) << net.LastError();

    const auto requests = raw.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0], "GET / HTTP/1.1\r\n" + Host() + kAgent + page_headers);
    EXPECT_EQ(requests[1], "GET /wartung.asp HTTP/1.1\r\n" + Host() + kAgent + page_headers);
    EXPECT_EQ(requests[2], "GET /client/client_filelist.asp?v=1&deviceid=" + id + " HTTP/1.1\r\n" + Host() + kAgent +
                               page_headers);
    EXPECT_EQ(requests[3],
              "GET /files/a.cab HTTP/1.1\r\n" + Host() + kAgent + "Accept: */*\r\nAccept-Language: de\r\n\r\n");
}

}  // namespace
