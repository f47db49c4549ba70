#pragma once
// The HTTP layer of the server link: a session with an agent string, a connection to one server, GETs of
// full URLs and POSTs to the connected server, and replies read piece by piece. Requests are synchronous
// for the caller; every wait inside is a bounded poll, and every time-out can be shortened (tests do).
//
// Rules the server link relies on: redirects are never followed (a redirect's body is the answer), the
// status code is reported but never turned into a failure here, nothing is answered from a cache, and
// proxies come from the environment as libcurl reads them (http_proxy, no_proxy, ...).
//
// Failed steps leave a text in LastErrorText(), the stand-in for the calling thread's last error code.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/DateTime.h"

namespace platform::http {

struct Timeouts {
    unsigned ConnectMs = 30000;
    // A GET whose reply slows to less than one byte a second for this long fails.
    unsigned GetStallMs = 60000;
    // The post's send and receive time-outs: a post whose transfer stalls for the longer of the two fails,
    // and so does a reply that has not ended PostReceiveMs after the post went out, however steadily it
    // trickles in.
    unsigned PostSendMs = 300000;
    unsigned PostReceiveMs = 300000;
    // The same receive time-out for the panel server's pages (a GET given a total time): the whole reply
    // must have arrived this long after the request.
    unsigned PageTotalMs = 300000;
    // How long one query for reply data waits before it reports that nothing arrived.
    unsigned QueryDataMs = 300000;
};

// A network interface as the online test sees it.
struct NetworkInterface {
    std::string Name;
    bool Up = false;
    bool Running = false;
    bool Loopback = false;
    bool HasIpAddress = false;  // an IPv4 or IPv6 address
};
// The interfaces the online test looks at: the system's, unless a test has set a list of its own (an empty
// function: the system's again).
void SetNetworkInterfaceLister(std::function<std::vector<NetworkInterface>()> lister);

// Connected-state flags, with the values callers of the Windows layer know.
constexpr unsigned ConnectionLan = 0x02;
constexpr unsigned ConnectionOffline = 0x20;
constexpr unsigned ConnectionConfigured = 0x40;

// The text of the last failed step on this thread (never cleared by a success).
const std::string& LastErrorText();
void SetLastErrorText(std::string text);

// Linux keeps its connections up by itself; there is nothing to dial. 0 = success, as the callers expect.
int AttemptConnect();

// The connected state: connected with ConnectionLan when a network interface other than loopback is up
// and running; else connected with ConnectionConfigured when the given server host (host or host:port,
// may be empty) resolves to an address, as a loopback server does; otherwise false with LastErrorText().
bool GetConnectedState(const std::string& server, unsigned& flags);

class Session;

// One request and its reply. Destroying it closes it (an unfinished transfer is abandoned).
class Request {
public:
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // Sends a request made by Connection::OpenRequest with its extra headers (lines ended by CR LF) and
    // body, and returns once the body has gone out or the reply has begun. False on failure.
    bool Send(const std::string& headers, std::string body);
    // Waits at most Timeouts::QueryDataMs for reply data. True with the count of bytes at hand (0 when
    // the reply ended without more); false when the transfer failed or nothing came in time.
    bool QueryDataAvailable(std::size_t& available);
    // Reads up to size bytes, waiting as long as the transfer's own time-outs allow. True with read == 0
    // marks the end of a complete reply; a failed or cut-off transfer, or a reply past its total time,
    // gives false.
    bool Read(char* buffer, std::size_t size, std::size_t& read);
    // The reply's Date header as calendar fields in UTC. False when there is none or it cannot be read.
    bool QueryDate(DateTimeFields& utc) const;
    // The status code, 0 before the status line arrived.
    int StatusCode() const;

private:
    friend class Session;
    friend class Connection;
    struct Impl;
    explicit Request(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Open(const std::string& agent);
    // False when the session was not open.
    bool Close();
    bool IsOpen() const;

    Timeouts& GetTimeouts();

    // GET of a full URL with extra headers (lines ended by CR LF). Returns once the reply's headers have
    // arrived; nullptr (with LastErrorText()) when the request fails. With total_ms, the whole reply must
    // arrive within that time of the request, or reading it fails; without, only a stall ends it.
    std::unique_ptr<Request> OpenUrl(const std::string& url, const std::string& headers, unsigned total_ms = 0);

    // Opaque state shared by the session's connections and requests.
    struct Impl;

private:
    friend class Connection;
    std::shared_ptr<Impl> impl_;
};

// A connection to one server: "host" (port 80) or "host:port". Opening it contacts nobody.
class Connection {
public:
    Connection(Session& session, const std::string& server);
    bool IsValid() const { return valid_; }
    const std::string& Host() const { return host_; }
    int Port() const { return port_; }

    // A request for method and target (path and query) on this server, to be sent with Request::Send.
    std::unique_ptr<Request> OpenRequest(const std::string& method, const std::string& target);

private:
    std::shared_ptr<Session::Impl> session_;
    std::string host_;
    int port_ = 80;
    bool valid_ = false;
};

}  // namespace platform::http
