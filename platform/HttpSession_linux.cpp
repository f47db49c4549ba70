/*
 * Implements an HTTP client on libcurl. A Session holds the user agent, the timeouts and a curl
 * share object that lets its requests reuse connections and DNS lookups. A Connection turns
 * "host:port" into plain http URLs. Each Request drives one easy handle inside its own multi
 * handle, buffering the reply body. A transfer starts in OpenUrl or in OpenRequest followed by
 * Send, and QueryDataAvailable and Read then pump it through Drive until data arrives, the
 * transfer ends or time runs out. Every failure leaves its text in a thread-local string that
 * LastErrorText returns.
 */
#include "platform/HttpSession.h"

#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/Clock.h"
#include "platform/HttpDate.h"

namespace platform::http {

namespace {

// Each thread sees only the text of its own last failure, so callers read it right after a call
// returns false or null.
thread_local std::string last_error;

void EnsureCurl() {
    static std::once_flag once;
    // call_once makes curl_global_init run once for the process even when several threads open
    // sessions or requests at the same time.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Splits "host" or "host:port"; false for a port that is no number in 1..65535.
bool SplitServer(const std::string& server, std::string& host, int& port) {
    // rfind splits at the last colon: "box:8080" gives host "box" and port 8080, "box" gives port
    // 80, and "box:" or "box:0" give false.
    const auto colon = server.rfind(':');
    host = server;
    port = 80;
    if (colon == std::string::npos) return !host.empty();
    host = server.substr(0, colon);
    const std::string digits = server.substr(colon + 1);
    // At most five digits keeps stoi from overflowing; "99999" passes here and fails the range
    // check below.
    if (host.empty() || digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    port = std::stoi(digits);
    return port >= 1 && port <= 65535;
}

// Cap on unread body bytes; once a reply reaches it, OnBody pauses the transfer.
constexpr std::size_t MaxBuffered = 256 * 1024;

// Rounds up to whole seconds with a minimum of one, because the stall option takes seconds: 1500
// ms gives (1500+999)/1000 = 2, and 0 ms gives 1.
long SecondsAtLeastOne(unsigned ms) { return std::max<long>(1, static_cast<long>((ms + 999) / 1000)); }

}  // namespace

const std::string& LastErrorText() { return last_error; }
void SetLastErrorText(std::string text) { last_error = std::move(text); }

int AttemptConnect() { return 0; }

namespace {

// Yields one entry per address that getifaddrs reports, so one interface may appear several times;
// a failing getifaddrs yields an empty list. Entries without an IPv4 or IPv6 address get
// HasIpAddress false.
std::vector<NetworkInterface> SystemInterfaces() {
    std::vector<NetworkInterface> interfaces;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return interfaces;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        NetworkInterface i;
        i.Name = a->ifa_name ? a->ifa_name : "";
        i.Up = a->ifa_flags & IFF_UP;
        i.Running = a->ifa_flags & IFF_RUNNING;
        i.Loopback = a->ifa_flags & IFF_LOOPBACK;
        i.HasIpAddress = a->ifa_addr && (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6);
        interfaces.push_back(std::move(i));
    }
    freeifaddrs(list);
    return interfaces;
}

// The lister is empty until SetNetworkInterfaceLister sets it, and while it is empty
// GetConnectedState asks the system; passing an empty function brings that back.
std::function<std::vector<NetworkInterface>()>& InterfaceLister() {
    static std::function<std::vector<NetworkInterface>()> lister;
    return lister;
}

}  // namespace

void SetNetworkInterfaceLister(std::function<std::vector<NetworkInterface>()> lister) {
    InterfaceLister() = std::move(lister);
}

// Reports LAN when any interface counts, otherwise Configured when the server's host name
// resolves. The server is never contacted: only its name lookup is tried.
bool GetConnectedState(const std::string& server, unsigned& flags) {
    flags = 0;
    // The loopback interface is always there and reaches no other computer.
    for (const NetworkInterface& i : InterfaceLister() ? InterfaceLister()() : SystemInterfaces()) {
        if (i.Up && i.Running && !i.Loopback && i.HasIpAddress) {
            flags = ConnectionLan;
            return true;
        }
    }
    std::string host;
    int port = 0;
    if (SplitServer(server, host, port)) {
        // With a zeroed hint the family is unspecified, so either an IPv4 or an IPv6 result
        // counts; the result is freed at once.
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0) {
            freeaddrinfo(found);
            flags = ConnectionConfigured;
            return true;
        }
    }
    SetLastErrorText("No network connection is available");
    return false;
}

// ---------------------------------------------------------------------------------------------------

struct Session::Impl {
    std::string agent;
    // False after construction and after Close; OpenUrl and Connection refuse to work while it is
    // false.
    bool open = false;
    // One set for the life of the Session object, so that a reference to it never goes stale.
    std::shared_ptr<Timeouts> timeouts = std::make_shared<Timeouts>();
    // Owned here and freed in the destructor. Requests hold this Impl through a shared_ptr, so the
    // share outlives every easy handle attached to it.
    CURLSH* share = nullptr;

    ~Impl() {
        if (share) curl_share_cleanup(share);
    }
};

// State of one transfer. The shared_ptr to the session's Impl keeps the agent string and the share
// handle alive after the Session closes or is destroyed.
struct Request::Impl {
    std::shared_ptr<Session::Impl> session;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    std::string url;
    std::string method;
    // CURLOPT_POSTFIELDS does not copy the data, so the body has to live here until the transfer
    // ends.
    std::string body;
    bool is_post = false;
    bool started = false;
    bool paused = false;
    // When the whole reply must have arrived, if it must.
    std::optional<std::chrono::steady_clock::time_point> deadline;

    // Reply state, filled by the callbacks while the transfer runs.
    std::string buffer;  // bytes not yet read, from buffer_pos on
    // Read offset into buffer; Read advances it instead of erasing from the front.
    std::size_t buffer_pos = 0;
    std::string headers;  // header lines of the final reply
    // Set only by the blank line ending a reply whose status is 200 or more.
    bool headers_done = false;
    bool done = false;
    // CURLE_OK until Drive sees the transfer's CURLMSG_DONE.
    CURLcode result = CURLE_OK;
    // libcurl writes its message here through CURLOPT_ERRORBUFFER; zero-filling lets
    // FailWithTransferError see whether anything was written.
    char error[CURL_ERROR_SIZE] = {};

    // The easy handle leaves the multi handle before either is cleaned up, and the header list
    // goes only after the easy handle that points to it. The session member is destroyed after
    // this body runs, so the share outlives the easy handle.
    ~Impl() {
        if (easy) {
            if (multi) curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
        }
        if (multi) curl_multi_cleanup(multi);
        if (header_list) curl_slist_free_all(header_list);
    }

    std::size_t Pending() const { return buffer.size() - buffer_pos; }

    // A chunk is taken whole whenever fewer than MaxBuffered bytes are pending. With 200 KiB
    // pending and a 64 KiB chunk, 264 KiB are held and the next chunk is paused. libcurl keeps a
    // paused chunk and delivers it again after CURLPAUSE_CONT.
    static size_t OnBody(char* data, size_t size, size_t count, void* self) {
        auto* r = static_cast<Impl*>(self);
        // libcurl may hand over megabytes in one go on a fast link; what the reader has not taken yet
        // stays with the peer, so that a download of any size needs no more memory than this.
        if (r->Pending() >= MaxBuffered) {
            r->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // The buffer is compacted only when fully read; with unread bytes left it grows past the
        // consumed prefix.
        if (r->buffer_pos == r->buffer.size()) {
            r->buffer.clear();
            r->buffer_pos = 0;
        }
        r->buffer.append(data, size * count);
        return size * count;
    }

    // Called once for every header line, including status lines and the closing blank line. After
    // an interim reply such as "100 Continue" the status stays below 200, so headers_done waits
    // for the final reply.
    static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
        auto* r = static_cast<Impl*>(self);
        const std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            // A new status line: an interim (1xx) reply's headers are not the answer's.
            r->headers.clear();
            r->headers_done = false;
        }
        if (line == "\r\n" || line == "\n") {
            long status = 0;
            // At the blank line the response code is that of the reply that just ended.
            curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &status);
            if (status >= 200) r->headers_done = true;
        } else {
            r->headers.append(line);
        }
        return size * count;
    }

    // Example: "Couldn't connect to server.\r\n" becomes "Couldn't connect to server".
    void FailWith(std::string text) {
        // Trailing blanks and stops carry nothing; the callers add their own context.
        while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n' ||
                                 text.back() == '\r'))
            text.pop_back();
        SetLastErrorText(std::move(text));
    }

    void FailWithTransferError() {
        // libcurl's own message is more specific; the generic text for the result code is used
        // only when the buffer is empty.
        FailWith(error[0] ? std::string(error) : std::string(curl_easy_strerror(result)));
    }

    // Needs url and session set first, and must run before SetHeaders or Send touch easy. Both
    // callbacks receive this pointer, which stays valid because the Impl sits behind a unique_ptr
    // and never moves.
    bool Create(const Timeouts& t) {
        EnsureCurl();
        easy = curl_easy_init();
        multi = curl_multi_init();
        if (!easy || !multi) {
            FailWith("Out of memory");
            return false;
        }
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_USERAGENT, session->agent.c_str());
        // Keeps libcurl from using signals for its timeouts, which matters in a program with
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // Redirects are not followed, so a 3xx reply reaches the caller as its own status.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.ConnectMs));
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 65536L);
        // Together with the stall time below, a transfer that stays under 1 byte per second for
        // that long fails. A POST uses the larger of its two timeouts, so a GetStallMs of 30000
        // means 30 seconds for a GET.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        const unsigned stall = is_post ? std::max(t.PostSendMs, t.PostReceiveMs) : t.GetStallMs;
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, SecondsAtLeastOne(stall));
        // A session left by Close has no share, but OpenUrl and OpenRequest refuse such a session
        // first.
        if (session->share) curl_easy_setopt(easy, CURLOPT_SHARE, session->share);
        return true;
    }

    // Splits on CR or LF and skips empty pieces, so "A: 1\r\nB: 2" gives two headers. Each call
    // appends to the list.
    void SetHeaders(const std::string& extra) {
        std::size_t start = 0;
        while (start < extra.size()) {
            std::size_t end = extra.find_first_of("\r\n", start);
            if (end == std::string::npos) end = extra.size();
            if (end > start) header_list = curl_slist_append(header_list, extra.substr(start, end - start).c_str());
            start = end + 1;
        }
        // libcurl would otherwise ask a large body's permission with "Expect: 100-continue" and wait.
        if (is_post) header_list = curl_slist_append(header_list, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
    }

    void Start() {
        // Only adds the handle; nothing goes out until Drive calls curl_multi_perform.
        curl_multi_add_handle(multi, easy);
        started = true;
    }

    void LimitTotalTime(unsigned ms) {
        // Counts from the moment of the call, and a later call replaces the earlier deadline.
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    }

    // How long a wait of up to ms may last before the reply's total time is up.
    unsigned WaitWithinDeadline(unsigned ms) const {
        // Example: with the deadline 400 ms away, a wait of 1000 becomes 400; once it has passed,
        // the wait becomes 0.
        if (!deadline) return ms;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        return static_cast<unsigned>(std::clamp<long long>(left.count(), 0, ms));
    }

    // A reply still coming in after its total time fails, so that a server that sends a byte now and then
    // cannot hold us for ever.
    bool TimeIsUp() {
        // A finished transfer never times out, so bytes already buffered can still be read after
        // the deadline.
        if (!deadline || done || std::chrono::steady_clock::now() < *deadline) return false;
        FailWith("The reply did not arrive in time");
        return true;
    }

    // Runs the transfer until ready() holds, the transfer ends or timeout_ms pass. False on the time-out.
    bool Drive(const std::function<bool()>& ready, unsigned timeout_ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            // Resumes only when the buffer is empty; resuming earlier would let OnBody pause the
            // transfer again on its next chunk.
            if (paused && Pending() == 0) {
                paused = false;
                curl_easy_pause(easy, CURLPAUSE_CONT);
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                // Only this request's handle belongs to the multi handle; its outcome is stored
                // for the readers.
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                    done = true;
                    result = msg->data.result;
                }
            }
            // ready() is checked before the clock, so a condition met at the last moment counts as
            // success. Callers must check done themselves, since true is also returned when the
            // transfer ends.
            if (ready() || done) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            // Each poll lasts at most 200 ms, so the pause and the time-out are checked again at
            // least that often.
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min<long long>(left.count(), 200)), nullptr);
        }
    }
};

Request::Request(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Request::~Request() = default;

// The easy handle comes from OpenRequest; the headers and method are applied here, just before the
// transfer starts.
bool Request::Send(const std::string& headers, std::string body) {
    Impl& r = *impl_;
    if (r.started) {
        r.FailWith("The request has already been sent");
        return false;
    }
    const Timeouts& t = *r.session->timeouts;
    r.body = std::move(body);
    r.SetHeaders(headers);
    if (r.method == "POST") {
        curl_easy_setopt(r.easy, CURLOPT_POST, 1L);
        curl_easy_setopt(r.easy, CURLOPT_POSTFIELDS, r.body.data());
        curl_easy_setopt(r.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    } else if (r.method != "GET") {
        curl_easy_setopt(r.easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    r.Start();
    // The request counts as sent once the reply's headers have arrived, or once the connection is
    // up and all of the body is uploaded. An empty body is complete as soon as the connection
    // stands.
    const auto sent = [&r] {
        if (r.headers_done) return true;
        curl_off_t pretransfer = 0, uploaded = 0;
        curl_easy_getinfo(r.easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        curl_easy_getinfo(r.easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        return pretransfer > 0 && uploaded >= static_cast<curl_off_t>(r.body.size());
    };
    // The budget covers connecting and sending: 5000 plus 10000 ms gives 15 s.
    if (!r.Drive(sent, t.ConnectMs + t.PostSendMs)) {
        r.FailWith("The request could not be sent in time");
        return false;
    }
    // Once the reply has begun the request went out: a transfer that broke off later (even within the
    // same poll, on a fast link) is the reader's failure, and what arrived before stays readable.
    if (r.done && r.result != CURLE_OK && !r.headers_done) {
        r.FailWithTransferError();
        return false;
    }
    // From here the whole reply gets PostReceiveMs, checked by TimeIsUp.
    r.LimitTotalTime(t.PostReceiveMs);
    return true;
}

bool Request::QueryDataAvailable(std::size_t& available) {
    Impl& r = *impl_;
    available = 0;
    if (!r.started) {
        r.FailWith("The request has not been sent");
        return false;
    }
    if (r.TimeIsUp()) return false;
    // Waits only when nothing is buffered, for at most QueryDataMs and never past the total
    // deadline. A wait of 0 still makes one perform pass.
    if (r.Pending() == 0 && !r.done) {
        if (!r.Drive([&r] { return r.Pending() > 0; }, r.WaitWithinDeadline(r.session->timeouts->QueryDataMs))) {
            r.FailWith("The operation timed out");
            return false;
        }
    }
    // A transfer error is reported only after every buffered byte has been read. A clean end
    // returns true with available 0.
    if (r.Pending() == 0 && r.done && r.result != CURLE_OK) {
        r.FailWithTransferError();
        return false;
    }
    available = r.Pending();
    return true;
}

bool Request::Read(char* buffer, std::size_t size, std::size_t& read) {
    Impl& r = *impl_;
    read = 0;
    if (!r.started) {
        r.FailWith("The request has not been sent");
        return false;
    }
    // The transfer's own low-speed limit ends a stalled reply; this bound only keeps a broken peer
    // from holding us for ever.
    if (r.TimeIsUp()) return false;
    // Waits in steps of at most one second so that the total deadline is checked between them;
    // with no deadline the loop ends only with data or the transfer's end.
    while (r.Pending() == 0 && !r.done) {
        r.Drive([&r] { return r.Pending() > 0; }, r.WaitWithinDeadline(1000));
        if (r.TimeIsUp()) return false;
    }
    // Returning true with read 0 marks the end of the reply.
    if (r.Pending() == 0) {
        if (r.result != CURLE_OK) {
            r.FailWithTransferError();
            return false;
        }
        return true;
    }
    // Example: with 100 bytes pending and a size of 64, 64 are copied and 36 stay for the next
    // Read.
    read = std::min(size, r.Pending());
    std::memcpy(buffer, r.buffer.data() + r.buffer_pos, read);
    r.buffer_pos += read;
    return true;
}

bool Request::QueryDate(DateTimeFields& utc) const {
    const Impl& r = *impl_;
    std::size_t start = 0;
    std::string value;
    // headers holds only the final reply's lines, since OnHeader clears them at every status line.
    // When several Date lines are present, the last one wins.
    while (start < r.headers.size()) {
        std::size_t end = r.headers.find('\n', start);
        if (end == std::string::npos) end = r.headers.size();
        std::string line = r.headers.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The length check requires something after "Date:"; the value is handed over with its
        // leading blank.
        if (line.size() > 5 && strncasecmp(line.c_str(), "Date:", 5) == 0) value = line.substr(5);
        start = end + 1;
    }
    if (value.empty()) {
        SetLastErrorText("The reply holds no Date header");
        return false;
    }
    // A lenient reading would turn 31 February into 3 March and a date without a time into midnight,
    // and the scanner's clock and every record's stamp would follow it.
    if (!TryParseHttpDate(value, DecodeDateTime(GetClock().Now()).Year, utc)) {
        SetLastErrorText("The reply's Date header is no valid HTTP date");
        return false;
    }
    return true;
}

int Request::StatusCode() const {
    long status = 0;
    // 0 until libcurl knows a response code.
    curl_easy_getinfo(impl_->easy, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<int>(status);
}

// ---------------------------------------------------------------------------------------------------

Session::Session() : impl_(std::make_shared<Impl>()) {}

// Closing a session that is not open only sets the error text.
Session::~Session() { Close(); }

bool Session::Open(const std::string& agent) {
    EnsureCurl();
    // A fresh Impl is built instead of reusing the old one, so requests made earlier keep their
    // own state and share handle. The timeouts object is carried over so that references from
    // GetTimeouts stay valid.
    if (impl_->open) Close();
    auto fresh = std::make_shared<Impl>();
    fresh->timeouts = impl_->timeouts;
    fresh->agent = agent;
    // Requests of one session share their connections, so that a persistent connection is reused.
    fresh->share = curl_share_init();
    if (!fresh->share) {
        SetLastErrorText("Out of memory");
        // Close has already run at this point, so a failure here leaves the session closed.
        return false;
    }
    // Every request has its own multi handle, so this share is what lets requests reuse
    // connections and DNS results.
    curl_share_setopt(fresh->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(fresh->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    fresh->open = true;
    impl_ = std::move(fresh);
    return true;
}

bool Session::Close() {
    if (!impl_->open) {
        SetLastErrorText("The handle is invalid");
        return false;
    }
    // Requests still alive keep the old state; connections made on it refuse new requests.
    impl_->open = false;
    // The replacement has no share and is not open; a later Open is needed before new requests.
    auto fresh = std::make_shared<Impl>();
    fresh->timeouts = impl_->timeouts;
    impl_ = std::move(fresh);
    return true;
}

bool Session::IsOpen() const { return impl_->open; }

Timeouts& Session::GetTimeouts() { return *impl_->timeouts; }

// Starts a GET at once and returns only after the final reply's headers have arrived. A total_ms
// of 0 sets no total limit; otherwise it also caps the wait of ConnectMs plus GetStallMs.
std::unique_ptr<Request> Session::OpenUrl(const std::string& url, const std::string& headers, unsigned total_ms) {
    if (!impl_->open) {
        SetLastErrorText("The handle is invalid");
        return nullptr;
    }
    auto r = std::make_unique<Request::Impl>();
    r->session = impl_;
    r->url = url;
    r->method = "GET";
    if (!r->Create(*impl_->timeouts)) return nullptr;
    r->SetHeaders(headers);
    r->Start();
    if (total_ms != 0) r->LimitTotalTime(total_ms);
    const Timeouts& t = *impl_->timeouts;
    Request::Impl& ref = *r;
    if (!r->Drive([&ref] { return ref.headers_done; }, r->WaitWithinDeadline(t.ConnectMs + t.GetStallMs))) {
        r->FailWith("The operation timed out");
        return nullptr;
    }
    if (!r->headers_done) {
        // A transfer that ended cleanly without a final reply is reported as CURLE_GOT_NOTHING, so
        // the error text is never empty.
        if (r->result == CURLE_OK) r->result = CURLE_GOT_NOTHING;
        r->FailWithTransferError();
        return nullptr;
    }
    return std::unique_ptr<Request>(new Request(std::move(r)));
}

// ---------------------------------------------------------------------------------------------------

Connection::Connection(Session& session, const std::string& server) : session_(session.impl_) {
    // Holds the session's current Impl, so after the session closes or reopens, this connection
    // sees the old, closed state and refuses new requests.
    if (!session_->open) {
        SetLastErrorText("The handle is invalid");
        return;
    }
    // Only the form of "host:port" is checked here; the name is resolved when a request runs.
    valid_ = SplitServer(server, host_, port_);
    if (!valid_) SetLastErrorText("The server name or address could not be resolved");
}

std::unique_ptr<Request> Connection::OpenRequest(const std::string& method, const std::string& target) {
    if (!valid_ || !session_->open) {
        SetLastErrorText("The handle is invalid");
        return nullptr;
    }
    auto r = std::make_unique<Request::Impl>();
    r->session = session_;
    r->method = method;
    r->is_post = method == "POST";
    r->url = "http://" + host_ + (port_ == 80 ? "" : ":" + std::to_string(port_)) + target;
    if (!r->Create(*session_->timeouts)) return nullptr;
    return std::unique_ptr<Request>(new Request(std::move(r)));
}

}  // namespace platform::http
