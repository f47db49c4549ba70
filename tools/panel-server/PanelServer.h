#pragma once
// A loopback HTTP server that plays the panel server for tests, benchmarks and the demo. It answers the
// envelope post (a 12-digit stamp, or a message in braces for a bad device id), the server date, the
// maintenance page, the update list and the cabinets of a folder, the diary and FAQ pages; it records every
// request and can be told to misbehave on any path.

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace panelserver {

struct RecordedRequest {
    std::string Method;
    std::string Path;   // without the query
    std::string Query;  // raw, as sent, without "?"
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;
    // Set when the request carried a deviceid: whether its check number was right.
    std::optional<bool> DeviceIdValid;

    std::string Header(const std::string& name) const;  // first value, empty when absent
    bool HasHeader(const std::string& name) const;
};

// The raw value of a query parameter, as sent; unset when the query has none.
std::optional<std::string> QueryValue(const std::string& query, const std::string& name);

struct Fault {
    enum class Kind { None, Stall, CutShort, Status, Redirect, Trickle };
    Kind What = Kind::None;
    int StatusCode = 500;      // Status: the status answered (with a small body)
    std::size_t CutAt = 0;     // CutShort: bytes sent before the connection is closed
    unsigned StallMs = 0;      // Stall: how long the answer is held back
    int Times = -1;            // how many requests it applies to; -1 = all
    std::string Location;      // Redirect: where a 302 points (its body is the normal answer)
    std::size_t TrickleBytes = 1;  // Trickle: a page's body goes out in pieces of this many bytes,
    unsigned TrickleEveryMs = 0;   // one piece every this many milliseconds (files are sent as usual)

    static Fault StallFor(unsigned ms, int times = -1) {
        return Make(Kind::Stall, times, [&](Fault& f) { f.StallMs = ms; });
    }
    static Fault CutAfter(std::size_t bytes, int times = -1) {
        return Make(Kind::CutShort, times, [&](Fault& f) { f.CutAt = bytes; });
    }
    static Fault AnswerStatus(int code, int times = -1) {
        return Make(Kind::Status, times, [&](Fault& f) { f.StatusCode = code; });
    }
    static Fault TrickleBody(std::size_t bytes, unsigned every_ms, int times = -1) {
        return Make(Kind::Trickle, times, [&](Fault& f) {
            f.TrickleBytes = bytes;
            f.TrickleEveryMs = every_ms;
        });
    }
    static Fault RedirectTo(std::string where, int times = -1) {
        return Make(Kind::Redirect, times, [&](Fault& f) { f.Location = std::move(where); });
    }

private:
    template <typename Fill>
    static Fault Make(Kind kind, int times, Fill fill) {
        Fault f;
        f.What = kind;
        f.Times = times;
        fill(f);
        return f;
    }
};

class PanelServer {
public:
    // folder: where cabinets and other files are served from (may be empty).
    explicit PanelServer(std::string folder = {});
    ~PanelServer();
    PanelServer(const PanelServer&) = delete;
    PanelServer& operator=(const PanelServer&) = delete;

    // Listens on 127.0.0.1 at port (0 = a free one). False when it cannot.
    bool Start(int port = 0);
    // Stops listening and waits for running answers (held-back ones end early).
    void Stop();
    int Port() const { return port_; }
    // "127.0.0.1:port", the form the client's Server setting takes.
    std::string HostPort() const;

    std::vector<RecordedRequest> Requests() const;
    void ClearRequests();

    // The paths it answers (the client's defaults).
    std::string SendPage = "/entry/parentreceive.asp";
    std::string DiaryPage = "/entry/start_redir.asp";
    std::string VareloPage = "/entry/redir_varel.asp";
    std::string FAQPage = "/faq/faq.html";
    std::string UpdateListPage = "/client/client_filelist.asp";
    std::string MaintenancePage = "/wartung.asp";
    // Cabinets and other files of the folder are served under this prefix.
    std::string FilePrefix = "/files/";

    // The post's answer; unset: a 12-digit stamp YYMMDDhhmmss of the server's date (or a message in braces
    // when the deviceid is wrong).
    void SetEnvelopeReply(std::optional<std::string> reply);
    // Called, on the server's thread, with every post that it accepts (answers with a stamp), before the
    // answer goes out.
    void SetOnEnvelopeAccepted(std::function<void(const RecordedRequest& post, const std::string& reply)> handler);
    // The maintenance page's body (empty: no notice).
    void SetMaintenanceBody(std::string body);
    // The update list's body; unset: the file "client_filelist.txt" of the folder with every "{server}"
    // replaced by HostPort(), else a list of the folder's *.cab files, for downloads only (see ListLineFor).
    void SetUpdateList(std::optional<std::string> list);
    // The Date header: on by default, with the real time unless a time is set.
    void SetDateHeader(bool on);
    void SetDate(std::optional<std::time_t> when);
    // The Date header's text as it is to be sent, whatever it says; unset: formed from the date.
    void SetDateText(std::optional<std::string> text);
    // Makes requests to path misbehave.
    void SetFault(const std::string& path, Fault fault);
    void ClearFaults();

    // The update list line for a file of the folder: name;crc;size;URL (zlib's CRC-32 and the size of the file
    // itself). A cabinet listed so is downloaded, but what it carries is not installed: the client checks the
    // unpacked file against its own form of the CRC-32.
    std::string ListLineFor(const std::string& cabinet_file, const std::string& name) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace panelserver
