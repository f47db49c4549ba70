/*
 * Runs an httplib server on the loopback address. Every GET and POST goes through Impl::Handle,
 * which records the request, takes any fault set for its path, adds the Date header, lets Answer
 * choose the normal reply by method and path, and then lets the fault reshape the response. The
 * settings that tests change at run time live in Impl behind one mutex, and the server's threads
 * read them for each request. Start binds, runs listen_after_bind on its own thread and waits
 * until the server is listening. Stop sets stopping, which also cuts held-back answers short,
 * before it stops the server and joins the thread.
 */
#include "tools/panel-server/PanelServer.h"

#include <httplib.h>
#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "server/DeviceId.h"

namespace panelserver {

namespace {

// strftime returns 0 when the text does not fit the 64 bytes, which gives an empty string.
std::string FormatUtc(std::time_t when, const char* format) {
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, format, &parts));
}

std::string HttpDate(std::time_t when) { return FormatUtc(when, "%a, %d %b %Y %H:%M:%S GMT"); }

// Example: 2009-03-15 14:30:45 UTC gives "090315143045", the twelve digits that IsStamp looks for.
std::string Stamp(std::time_t when) { return FormatUtc(when, "%y%m%d%H%M%S"); }

// A reply that begins with twelve digits accepts the envelope.
bool IsStamp(const std::string& reply) {
    return reply.size() >= 12 &&
           std::all_of(reply.begin(), reply.begin() + 12, [](char c) { return c >= '0' && c <= '9'; });
}

// Reads in 64 KiB blocks and feeds each to zlib's crc32 while adding its length to size. The last,
// short block still counts because of the gcount test after read fails. A file that cannot be
// opened yields size 0 and the CRC of no bytes.
std::uint32_t FileCrc(const std::string& path, std::uint64_t& size) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buf(65536);
    uLong crc = crc32(0, nullptr, 0);
    size = 0;
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(in.gcount()));
        size += static_cast<std::uint64_t>(in.gcount());
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace

// Splits the query at each '&' and returns the text after "name=" of the first pair that starts
// with it, with no decoding. For example, "a=1&deviceid=X" with "deviceid" gives "X". A bare
// "deviceid" with no '=' does not match.
std::optional<std::string> QueryValue(const std::string& query, const std::string& name) {
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        if (pair.starts_with(name + "=")) return pair.substr(name.size() + 1);
        start = end + 1;
    }
    return std::nullopt;
}

// Names compare without regard to case, and the first match wins.
std::string RecordedRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : Headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return {};
}

bool RecordedRequest::HasHeader(const std::string& name) const {
    return std::any_of(Headers.begin(), Headers.end(),
                       [&](const auto& h) { return strcasecmp(h.first.c_str(), name.c_str()) == 0; });
}

// folder is fixed at construction. Every field below lock is shared between the setters on the
// test's thread and the server's threads.
struct PanelServer::Impl {
    PanelServer& owner;
    std::string folder;
    httplib::Server http;
    std::thread thread;
    // Set by Stop so that held-back waits and trickled bodies end early.
    std::atomic<bool> stopping{false};

    mutable std::mutex lock;
    std::vector<RecordedRequest> requests;
    std::optional<std::string> envelope_reply;
    std::string maintenance_body;
    std::optional<std::string> update_list;
    bool date_header = true;
    std::optional<std::time_t> date;
    std::optional<std::string> date_text;
    std::map<std::string, Fault> faults;
    std::function<void(const RecordedRequest&, const std::string&)> on_accepted;

    Impl(PanelServer& o, std::string f) : owner(o), folder(std::move(f)) {}

    // A set date freezes the server's clock for both the Date header and the envelope stamp.
    std::time_t Now() const { return date ? *date : std::time(nullptr); }

    // Returns the path's fault and counts it down. With Times 2 it applies twice and is then
    // erased. A Times of zero or below is never decremented, so it applies to every request. A
    // stored None counts as no fault.
    Fault TakeFault(const std::string& path) {
        std::lock_guard<std::mutex> guard(lock);
        auto found = faults.find(path);
        if (found == faults.end() || found->second.What == Fault::Kind::None) return {};
        Fault fault = found->second;
        if (found->second.Times > 0 && --found->second.Times == 0) faults.erase(found);
        return fault;
    }

    // Sleeps in 5 ms steps so that Stop ends the wait within about 5 ms.
    void HoldBack(unsigned ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stopping && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // The request is stored before any fault is applied, so stalled and failed requests are
    // recorded too. DeviceIdValid stays unset when the query has no deviceid.
    RecordedRequest Record(const httplib::Request& req) {
        RecordedRequest r;
        r.Method = req.method;
        const auto q = req.target.find('?');
        r.Path = req.target.substr(0, q);
        r.Query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
        for (const auto& [key, value] : req.headers) {
            // httplib adds the peer's address as headers of its own; they were not sent.
            if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" || key == "LOCAL_PORT") continue;
            r.Headers.emplace_back(key, value);
        }
        r.Body = req.body;
        if (auto id = QueryValue(r.Query, "deviceid")) r.DeviceIdValid = server::IsValidDeviceIdValue(*id);
        std::lock_guard<std::mutex> guard(lock);
        requests.push_back(r);
        return r;
    }

    // Lists the regular .cab files, sorted by name, one ListLineFor line each ended by CRLF. The
    // listed name drops the four characters of ".cab". An unreadable folder gives an empty list,
    // because ec keeps the iterator from throwing.
    std::string GeneratedList() const {
        std::string list;
        if (folder.empty()) return list;
        std::vector<std::string> cabinets;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            if (entry.is_regular_file() && entry.path().extension() == ".cab")
                cabinets.push_back(entry.path().filename().string());
        std::sort(cabinets.begin(), cabinets.end());
        for (const auto& cab : cabinets) list += owner.ListLineFor(cab, cab.substr(0, cab.size() - 4)) + "\r\n";
        return list;
    }

    // The order is: a list set by the test, then the folder's client_filelist.txt, then the
    // generated list.
    std::string UpdateListBody() const {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (update_list) return *update_list;
        }
        const std::string file = folder + "/client_filelist.txt";
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Each search restarts from the beginning of the text, after the previous 8-character
            // "{server}" has been replaced.
            for (std::size_t at; (at = text.find("{server}")) != std::string::npos;)
                text.replace(at, 8, owner.HostPort());
            return text;
        }
        return GeneratedList();
    }

    // A file whose size cannot be read gets 404. Otherwise the body is streamed: for each call,
    // the provider seeks to the offset httplib asks for and sends at most 64 KiB. A read that gets
    // nothing returns false, which ends the transfer. The shared ifstream lives as long as the
    // provider.
    void SendFile(const std::string& path, httplib::Response& res) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (ec) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
        res.set_content_provider(
            static_cast<std::size_t>(size), "application/vnd.ms-cab-compressed",
            [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                std::vector<char> buf(std::min<std::size_t>(length, 65536));
                in->seekg(static_cast<std::streamoff>(offset));
                in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                const auto got = static_cast<std::size_t>(in->gcount());
                return got > 0 && sink.write(buf.data(), got);
            });
    }

    // The answer without faults.
    void Answer(const RecordedRequest& r, httplib::Response& res) {
        // Everything starts at 200, and the error branches override it. Only a POST to SendPage is
        // answered; any other POST gets 405.
        res.status = 200;
        if (r.Method == "POST" && r.Path == owner.SendPage) {
            // Both settings are copied under the lock and used after it is released, so the
            // callback may call the server's setters without blocking on the lock.
            std::optional<std::string> reply;
            std::function<void(const RecordedRequest&, const std::string&)> accepted;
            {
                std::lock_guard<std::mutex> guard(lock);
                reply = envelope_reply;
                accepted = on_accepted;
            }
            // With no set reply, a present and valid deviceid gets a stamp of Now(). A missing or
            // invalid one gets the braced message.
            if (!reply) reply = r.DeviceIdValid.value_or(false) ? Stamp(Now()) : "{Unknown device id}";
            // The callback runs only for replies IsStamp accepts, and that includes a set reply
            // that begins with twelve digits.
            if (accepted && IsStamp(*reply)) accepted(r, *reply);
            res.set_content(*reply, "text/html");
        } else if (r.Method != "GET") {
            res.status = 405;
            res.set_content("method not allowed", "text/plain");
        } else if (r.Path == "/") {
            res.set_content("<html><body>Panel server</body></html>", "text/html");
        } else if (r.Path == owner.MaintenancePage) {
            std::lock_guard<std::mutex> guard(lock);
            res.set_content(maintenance_body, "text/html");
        } else if (r.Path == owner.UpdateListPage) {
            res.set_content(UpdateListBody(), "text/plain");
        } else if (r.Path == owner.DiaryPage || r.Path == owner.VareloPage) {
            // A missing or invalid deviceid gets 403 with the same body.
            if (!r.DeviceIdValid.value_or(false)) res.status = 403;
            res.set_content("<html><body>Diary</body></html>", "text/html");
        } else if (r.Path == owner.FAQPage) {
            res.set_content("<html><body>FAQ</body></html>", "text/html");
        } else if (r.Path.starts_with(owner.FilePrefix) && !folder.empty()) {
            const std::string name = r.Path.substr(owner.FilePrefix.size());
            // Names with '/', and "." or "..", are refused, so only entries directly inside the
            // folder are served.
            if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
                res.status = 404;
                res.set_content("not found", "text/plain");
            } else {
                SendFile(folder + "/" + name, res);
            }
        } else {
            res.status = 404;
            res.set_content("not found", "text/plain");
        }
    }

    void Handle(const httplib::Request& req, httplib::Response& res) {
        const RecordedRequest r = Record(req);
        const Fault fault = TakeFault(r.Path);
        // A stall comes first, so the Date header is formed after the wait.
        if (fault.What == Fault::Kind::Stall) HoldBack(fault.StallMs);
        {
            std::lock_guard<std::mutex> guard(lock);
            if (date_header) res.set_header("Date", date_text ? *date_text : HttpDate(Now()));
        }
        // A Status fault replaces the whole answer. Answer does not run, so the accepted callback
        // is not called either.
        if (fault.What == Fault::Kind::Status) {
            res.status = fault.StatusCode;
            res.set_content("<html><body>Error " + std::to_string(fault.StatusCode) + "</body></html>", "text/html");
            return;
        }
        Answer(r, res);
        // A redirect keeps the normal body and changes only the status and Location.
        if (fault.What == Fault::Kind::Redirect) {
            res.status = 302;
            res.set_header("Location", fault.Location);
        }
        // Only bodies held in memory trickle. A streamed file has an empty body and goes out as
        // usual.
        if (fault.What == Fault::Kind::Trickle && !res.body.empty()) {
            // The whole page is announced and then sent slowly, a piece at a time.
            const std::size_t piece = std::max<std::size_t>(1, fault.TrickleBytes);
            const unsigned every = fault.TrickleEveryMs;
            auto body = std::make_shared<std::string>(res.body);
            res.body.clear();
            // httplib calls the provider with the offset reached so far. Every call after the
            // first waits, then writes one piece. Example: a 10-byte body in pieces of 4 is
            // written as 4, 4 and 2 bytes, with a wait before the second and third pieces.
            const auto send_piece = [this, body, piece, every](std::size_t offset, std::size_t,
                                                                httplib::DataSink& sink) {
                if (stopping) return false;
                if (offset > 0) HoldBack(every);
                return sink.write(body->data() + offset, std::min(piece, body->size() - offset));
            };
            res.set_content_provider(body->size(), "application/octet-stream", send_piece);
            return;
        }
        if (fault.What == Fault::Kind::CutShort) {
            // Announce the whole body, send a part, then drop the connection.
            auto body = std::make_shared<std::string>(res.body);
            // SendFile leaves the body empty and sets content_length_ through
            // set_content_provider, which marks a streamed file.
            if (body->empty() && res.content_length_ > 0) {
                // A streamed file: announce its size and send only the first part of it.
                const std::size_t length = res.content_length_;
                auto provider = res.content_provider_;
                // Example: a 1000-byte file with CutAt 300 is asked for at most 300 minus offset
                // bytes. At offset 300 the provider returns false, which drops the connection with
                // 700 announced bytes unsent.
                const std::size_t cut = std::min(fault.CutAt, length);
                res.set_content_provider(length, "application/octet-stream",
                                         [provider, cut](std::size_t offset, std::size_t len, httplib::DataSink& sink) {
                                             if (offset >= cut) return false;
                                             return provider(offset, std::min(len, cut - offset), sink);
                                         });
                return;
            }
            // A CutAt past the end of the body sends it whole.
            const std::size_t cut = std::min(fault.CutAt, body->size());
            res.body.clear();
            res.set_content_provider(body->size(), "application/octet-stream",
                                     [body, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset >= cut) return false;
                                         return sink.write(body->data() + offset, cut - offset);
                                     });
        }
    }
};

PanelServer::PanelServer(std::string folder) : impl_(std::make_unique<Impl>(*this, std::move(folder))) {
    impl_->http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { impl_->Handle(req, res); });
    // Posts read their body themselves: httplib's own reading refuses form-encoded bodies over 8 KiB,
    // and envelopes are larger.
    impl_->http.Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& reader) {
        // The body is appended to a copy because req is const.
        httplib::Request copy = req;
        reader([&copy](const char* data, std::size_t length) {
            copy.body.append(data, length);
            return true;
        });
        impl_->Handle(copy, res);
    });
    // Idle keep-alive connections close after one second.
    impl_->http.set_keep_alive_timeout(1);
    // A reply's headers and body leave in two writes; with Nagle's delay the body would wait for the client's
    // delayed acknowledgement of the headers (up to 40 ms on a reused connection), which no real server costs.
    impl_->http.set_tcp_nodelay(true);
}

PanelServer::~PanelServer() { Stop(); }

// Calling Start again while the server runs returns true without binding again.
bool PanelServer::Start(int port) {
    if (impl_->thread.joinable()) return true;
    impl_->stopping = false;
    if (port == 0) {
        port_ = impl_->http.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) return false;
    } else {
        if (!impl_->http.bind_to_port("127.0.0.1", port)) return false;
        port_ = port;
    }
    // The loop below waits at most about two seconds, and Start returns true even if listening has
    // not begun by then.
    impl_->thread = std::thread([this] { impl_->http.listen_after_bind(); });
    // stop() only reaches a server that has begun to listen.
    for (int i = 0; i < 2000 && !impl_->http.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// Calling Stop twice does no harm, because the join happens only while the thread is joinable.
// stopping is set first, so held-back waits and trickle providers end.
void PanelServer::Stop() {
    impl_->stopping = true;
    if (impl_->thread.joinable()) {
        impl_->http.stop();
        impl_->thread.join();
    }
}

// Before Start, port_ is 0.
std::string PanelServer::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

// Returns a copy, which the caller can inspect while requests keep arriving.
std::vector<RecordedRequest> PanelServer::Requests() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->requests;
}

void PanelServer::ClearRequests() {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->requests.clear();
}

void PanelServer::SetEnvelopeReply(std::optional<std::string> reply) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->envelope_reply = std::move(reply);
}

void PanelServer::SetOnEnvelopeAccepted(std::function<void(const RecordedRequest&, const std::string&)> handler) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->on_accepted = std::move(handler);
}

void PanelServer::SetMaintenanceBody(std::string body) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->maintenance_body = std::move(body);
}

void PanelServer::SetUpdateList(std::optional<std::string> list) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->update_list = std::move(list);
}

void PanelServer::SetDateHeader(bool on) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->date_header = on;
}

void PanelServer::SetDate(std::optional<std::time_t> when) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->date = when;
}

void PanelServer::SetDateText(std::optional<std::string> text) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->date_text = std::move(text);
}

// Replaces any fault already set for the same path. The path is matched exactly against the
// request's path, without its query.
void PanelServer::SetFault(const std::string& path, Fault fault) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->faults[path] = fault;
}

void PanelServer::ClearFaults() {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->faults.clear();
}

std::string PanelServer::ListLineFor(const std::string& cabinet_file, const std::string& name) const {
    std::uint64_t size = 0;
    const std::uint32_t crc = FileCrc(impl_->folder + "/" + cabinet_file, size);
    return name + ";" + std::to_string(crc) + ";" + std::to_string(size) + ";http://" + HostPort() + FilePrefix +
           cabinet_file;
}

}  // namespace panelserver
