#include "server/Internet.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "common/MyMethods.h"
#include "platform/Browser.h"
#include "platform/Clock.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "platform/TimeZone.h"
#include "server/DeviceId.h"

namespace server {

namespace http = platform::http;

namespace {

constexpr const char* CRLF = "\r\n";
constexpr int ReplyWaits = 21;
constexpr unsigned ReplyPauseMs = 2000;
constexpr std::size_t ReadChunk = 1024;
constexpr std::int64_t CabinetOverhead = 64 * 1024;
constexpr std::int32_t CsidlProgramFiles = 38;

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + CRLF;
    return text;
}

void WriteTextFile(const std::string& path, const std::string& bytes) {
    std::string error;
    if (!platform::fs::WriteFileAtomic(path, bytes, false, &error)) throw FileError(error);
}

// Letters, digits and the marks "-", ".", "_" and "~" mean the same in every part of a web address. Anything
// else could end the query ("#"), start another parameter ("&"), be decoded ("%", "+"), or not be allowed at
// all (blanks, control bytes, bytes above 127): the server would get another id, without its check number.
bool IsUrlSafeIdCharacter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// A web address of our texts (Windows-1252) as browsers take it: its characters outside ASCII as their
// UTF-8 bytes, percent-encoded, since a URL holds ASCII only. Everything else, a "%" included, stays.
std::string WithNonAsciiPercentEncoded(const std::string& url) {
    constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : platform::AnsiToUtf8(url)) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    const std::string body = text.substr(0, text.find('\0'));
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(body.substr(start));
            break;
        }
        lines.push_back(body.substr(start, end - start));
        start = end + ((body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

namespace {

// Whether every line of the text already ends in CR LF, the last one included, and no NUL cuts it short: the
// envelopes our writer makes are so.
bool HasCrLfLinesOnly(std::string_view text) {
    if (text.empty()) return true;
    if (text.size() < 2 || text.substr(text.size() - 2) != CRLF || text.find('\0') != std::string_view::npos)
        return false;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    std::size_t lfs = 0, crs = 0;
    const auto find = [end](const char* from, char c) {
        return static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
    };
    for (const char* p = begin; (p = find(p, '\n')); ++p) {
        if (p == begin || p[-1] != '\r') return false;
        ++lfs;
    }
    for (const char* p = begin; (p = find(p, '\r')); ++p) ++crs;
    // Every LF follows a CR; with as many CRs as LFs, every CR is followed by its LF.
    return crs == lfs;
}

// The lines split at CR LF, LF or CR (a NUL ends the text), joined again with CR LF after each.
std::string JoinedWithCrLf(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::string out;
    out.reserve(text.size() + text.size() / 32 + 2);
    const char* p = text.data();
    const char* const end = p + text.size();
    // Line by line up to each LF (memchr, not a test of every byte against a set); inside such a stretch
    // every CR ends a line too, and one right before the LF is part of its CR LF.
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* const stretch_end = lf ? lf : end;
        bool crBeforeLf = false;
        while (const char* cr =
                   static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(stretch_end - p)))) {
            out.append(p, cr);
            out += CRLF;
            p = cr + 1;
            crBeforeLf = p == stretch_end;
        }
        if (!lf) {
            if (p < end) out.append(p, end).append(CRLF);
            break;
        }
        if (!crBeforeLf) out.append(p, lf).append(CRLF);
        p = lf + 1;
    }
    return out;
}

}  // namespace

std::string CrLfLines(std::string text) {
    if (HasCrLfLinesOnly(text)) return text;
    return JoinedWithCrLf(text);
}

bool TryParseListInteger(const std::string& text, std::int64_t& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    }
    if (i == text.size()) return false;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        const unsigned base = hex ? 16 : 10;
        if (magnitude > (UINT64_MAX - static_cast<unsigned>(digit)) / base) return false;
        magnitude = magnitude * base + static_cast<unsigned>(digit);
    }
    if (hex) {
        // Hexadecimal digits give the 64 bits themselves.
        value = static_cast<std::int64_t>(negative ? (~magnitude + 1) : magnitude);
        return true;
    }
    if (negative) {
        if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return false;
        value = static_cast<std::int64_t>(~magnitude + 1);
    } else {
        if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return false;
        value = static_cast<std::int64_t>(magnitude);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------

TInternet::TInternet()
    : FSession(std::make_unique<http::Session>()), FKnownBrowserPaths(platform::browser::KnownBrowserPaths()) {}

TInternet::~TInternet() = default;

http::Timeouts& TInternet::HttpTimeouts() { return FSession->GetTimeouts(); }

bool TInternet::SessionIsOpen() const { return FSession->IsOpen(); }

void TInternet::StoreLastError() {
    std::string text = http::LastErrorText();
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 0x20 || text.back() == '.')) text.pop_back();
    FLastError = text;
}

bool TInternet::IsOnline() {
    unsigned flags = 0;
    if (!http::GetConnectedState(FServer, flags)) {
        StoreLastError();
        return false;
    }
    return flags != http::ConnectionOffline;
}

bool TInternet::OpenSession() {
    if (FSession->IsOpen()) CloseSession();
    if (const int code = http::AttemptConnect(); code != 0) {
        http::SetLastErrorText("Could not connect (error " + std::to_string(code) + ")");
        StoreLastError();
        return false;
    }
    if (!FSession->Open(AgentString)) {
        StoreLastError();
        return false;
    }
    FConnection = std::make_unique<http::Connection>(*FSession, FServer);
    if (!FConnection->IsValid()) {
        StoreLastError();
        FConnection.reset();
        FSession->Close();
        return false;
    }
    return true;
}

bool TInternet::CloseSession() {
    const bool had_connection = FConnection != nullptr;
    FConnection.reset();
    const bool had_session = FSession->IsOpen();
    const bool session_closed = had_session && FSession->Close();
    if (had_connection && had_session && session_closed) return true;
    if (!had_session) http::SetLastErrorText("The handle is invalid");
    StoreLastError();
    return false;
}

std::string TInternet::MakeDeviceID(const std::string& ScannerID) { return MakeDeviceIdValue(ScannerID); }

bool TInternet::AppendDeviceId(const std::string& url, std::string& target) {
    for (std::size_t i = 0; i < FScannerID.size(); ++i) {
        const auto c = static_cast<unsigned char>(FScannerID[i]);
        if (IsUrlSafeIdCharacter(c)) continue;
        FLastError = fmt::format(
            "The scanner id holds a character that a web address cannot carry unchanged (byte 0x{:02X} at "
            "position {})",
            c, i + 1);
        return false;
    }
    target = url + (url.find('?') != std::string::npos ? "&deviceid=" : "?deviceid=") + MakeDeviceID(FScannerID);
    return true;
}

std::string TInternet::PageHeaders() const {
    return std::string("Accept: */*") + CRLF + "Referer: http://" + FServer + "/index.html" + CRLF +
           "Accept-Language: de" + CRLF;
}

bool TInternet::ReadBody(http::Request& request, std::string& body) {
    char buffer[ReadChunk];
    for (;;) {
        std::size_t got = 0;
        if (!request.Read(buffer, sizeof buffer, got)) return false;
        if (got == 0) return true;
        // Pages are small; a body without end would fill the memory.
        if (got > FPageBodyLimit - body.size()) {
            body.append(buffer, FPageBodyLimit - body.size());
            http::SetLastErrorText("The reply is larger than " + std::to_string(FPageBodyLimit) + " bytes");
            return false;
        }
        body.append(buffer, got);
    }
}

bool TInternet::SendBarcodes(std::string& Reply) {
    Reply.clear();
    if (!FConnection) return false;
    std::string target;
    if (!AppendDeviceId(FBarcodesSendPage, target)) return false;
    auto request = FConnection->OpenRequest("POST", target);
    if (!request) {
        StoreLastError();
        return false;
    }
    std::string envelope, error;
    if (!platform::fs::ReadFile(FXMLFileName, envelope, &error)) throw FileError(error);
    std::string body = CrLfLines(std::move(envelope));
    const std::string headers =
        std::string("Accept: */*") + CRLF + "Content-Type: application/x-www-form-urlencoded" + CRLF;
    if (!request->Send(headers, std::move(body))) {
        StoreLastError();
        return false;
    }
    bool data_ready = false;
    for (int i = 0; i < ReplyWaits && !data_ready; ++i) {
        std::size_t available = 0;
        data_ready = request->QueryDataAvailable(available);
        if (!data_ready) platform::GetClock().Sleep(ReplyPauseMs);
    }
    if (!data_ready) {
        StoreLastError();
        return false;
    }
    std::string reply;
    if (!ReadBody(*request, reply)) StoreLastError();
    // The reply may hold the household's messages from the panel: kept from other users of the computer.
    // The file only records the reply: when it cannot be written, the post has still gone through, and the
    // caller must still learn whether the server accepted the envelope, or it would be posted again.
    if (!platform::fs::WritePrivateFileAtomic(FResponseFileName, CrLfLines(reply), false, &error) && OnLog)
        OnLog("Server response not saved", error);
    Reply = reply;
    return true;
}

platform::TDateTime TInternet::GetServerTime() {
    if (!FSession->IsOpen()) return 0;
    auto request = FSession->OpenUrl("http://" + FServer + "/", PageHeaders(), HttpTimeouts().PageTotalMs);
    if (!request) {
        StoreLastError();
        return 0;
    }
    platform::DateTimeFields utc;
    if (!request->QueryDate(utc)) {
        StoreLastError();
        return 0;
    }
    platform::TDateTime value = 0;
    if (!platform::TryEncodeDateTime(utc, value)) return 0;
    platform::TimeZoneState zone;
    if (!platform::GetTimeZoneState(zone)) return value;
    const int bias = zone.Bias + (zone.DaylightInForce ? zone.DaylightBias : 0);
    return value - bias / 1440.0;
}

// A page of the panel server read whole; on any failed step the reason goes to LastError.
bool TInternet::FetchPage(const std::string& url, std::string& body) {
    auto request = FSession->OpenUrl(url, PageHeaders(), HttpTimeouts().PageTotalMs);
    std::size_t available = 0;
    if (!request || !request->QueryDataAvailable(available) || !ReadBody(*request, body)) {
        StoreLastError();
        return false;
    }
    return true;
}

bool TInternet::CheckMaintenance(std::string& Message) {
    Message.clear();
    if (FMaintaincePage.empty() || !FSession->IsOpen()) return false;
    std::string body;
    if (!FetchPage("http://" + FServer + FMaintaincePage, body)) return false;
    return ParseMaintenanceMessage(body, Message);
}

bool TInternet::ParseMaintenanceMessage(const std::string& Body, std::string& Message) {
    Message.clear();
    const std::string marker = MaintenanceMarker;
    if (Body.find(marker) == std::string::npos) return false;
    Message = Body.substr(marker.size());
    return true;
}

// ---------------------------------------------------------------------------------------------------

bool TInternet::ReceiveUpdateList() {
    if (!FSession->IsOpen()) return false;
    std::string url, body;
    if (!AppendDeviceId("http://" + FServer + FUpdateListPage, url)) return false;
    if (!FetchPage(url, body)) return false;
    ParseUpdateList(body);
    return true;
}

void TInternet::ParseUpdateList(const std::string& Text) {
    FUpdateList.clear();
    const auto lines = SplitLines(Text);
    WriteTextFile(FUpdateFileName, JoinLines(lines));
    for (const auto& line : lines) {
        TUpdateItem item;
        item.Name = MyMethods::GetDelimitedField(line, ";", 1);
        item.URL = MyMethods::GetDelimitedField(line, ";", 4);
        if (item.Name.empty() || item.URL.empty() || !platform::IsPlainFileName(item.Name)) continue;
        std::int64_t size = 0, crc = 0;
        if (!TryParseListInteger(MyMethods::GetDelimitedField(line, ";", 3), size)) continue;
        if (!TryParseListInteger(MyMethods::GetDelimitedField(line, ";", 2), crc)) continue;
        item.Size = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(size)));
        item.CRC = static_cast<std::uint32_t>(static_cast<std::uint64_t>(crc));
        FUpdateList.push_back(std::move(item));
    }
}

std::int32_t TInternet::GetUpdateSize() const {
    std::uint32_t sum = 0;
    for (const auto& item : FUpdateList) sum += static_cast<std::uint32_t>(item.Size);
    return static_cast<std::int32_t>(sum);
}

void TInternet::RemoveUpdateItem(const std::string& Name) {
    const auto found =
        std::find_if(FUpdateList.begin(), FUpdateList.end(), [&](const TUpdateItem& i) { return i.Name == Name; });
    if (found != FUpdateList.end()) FUpdateList.erase(found);
}

void TInternet::DoProgress(TInternet* Sender, std::int32_t Percent) {
    if (OnProgress) OnProgress(Sender, Percent);
}

bool TInternet::DownloadUpdates() {
    std::int32_t total = GetUpdateSize();
    if (total == 0) total = 1;
    const std::int64_t divisor = std::max<std::int64_t>(1, total / 100);
    std::int64_t running = 0;
    const auto report = [&] {
        DoProgress(this, static_cast<std::int32_t>(std::clamp<std::int64_t>(running / divisor, 0, 100)));
    };
    if (!FSession->IsOpen()) {
        http::SetLastErrorText("No session is open");
        StoreLastError();
        return false;
    }
    // Every entry must arrive whole: the first that does not (not fetched, or not stored) stops the download,
    // loses its partial cabinet and is named in LastError; the complete cabinets before it stay. A cabinet
    // takes its name only once it is whole.
    const auto fail_entry = [&](const TUpdateItem& item, const std::string& path, const std::string& why) {
        platform::fs::DeleteFile(path);
        FLastError = item.Name + ": " + why;
        return false;
    };
    for (const auto& item : FUpdateList) {
        const std::string path = FDownloadFolder + item.Name + ".cab";
        // A cabinet is the listed file and a little overhead (headers, reserved areas, block frames); one
        // that grows far past that is not the file the list announced.
        const std::int64_t listed = std::max<std::int32_t>(item.Size, 0);
        const std::int64_t allowed = listed + listed / 64 + CabinetOverhead;
        std::int64_t received = 0;
        auto request = FSession->OpenUrl(item.URL, std::string("Accept: */*") + CRLF + "Accept-Language: de" + CRLF);
        if (!request) {
            StoreLastError();
            return fail_entry(item, path, FLastError);
        }
        const int status = request->StatusCode();
        if (status < 200 || status > 299) return fail_entry(item, path, "HTTP status " + std::to_string(status));

        platform::fs::PieceWriter file;
        std::string error;
        if (!file.Open(path, &error)) return fail_entry(item, path, error);
        char buffer[ReadChunk];
        for (;;) {
            std::size_t got = 0;
            if (!request->Read(buffer, sizeof buffer, got)) {
                StoreLastError();
                return fail_entry(item, path, FLastError);
            }
            if (!file.Write(std::string_view(buffer, got), &error)) return fail_entry(item, path, error);
            running += static_cast<std::int64_t>(got);
            received += static_cast<std::int64_t>(got);
            report();
            if (received > allowed)
                return fail_entry(item, path,
                                  "The cabinet is larger than the listed size of " + std::to_string(listed) + " bytes");
            if (got == 0) break;
        }
        if (!file.Commit(&error)) return fail_entry(item, path, error);
    }
    return !FUpdateList.empty();
}

// ---------------------------------------------------------------------------------------------------

bool TInternet::OpenDiary() {
    std::string url;
    return AppendDeviceId("http://" + FServer + FOpenDiaryPage, url) && OpenInBrowser(url);
}

bool TInternet::OpenVareloDiary() {
    std::string url;
    return AppendDeviceId("http://" + FServer + FOpenVareloPage, url) && OpenInBrowser(url);
}

bool TInternet::OpenFAQ() { return OpenInBrowser("http://" + FServer + FOpenFAQPage); }

bool TInternet::StartBrowser(const std::string& candidate, const std::string& url) {
    if (candidate.empty()) return false;
    // A settings file that an update replaced can name the browser: a relative value would start whatever
    // lies under the current folder (or comes first in PATH) instead of a browser.
    if (candidate[0] != '/') {
        if (OnLog) OnLog("Browser refused", "Not an absolute program path: " + candidate);
        return false;
    }
    const std::string program = platform::FindProgram(candidate);
    return !program.empty() && platform::StartProgram(program, {url}, platform::browser::BrowserWorkingFolder());
}

bool TInternet::OpenInBrowser(const std::string& URL) {
    // Ordinary web addresses in news texts are written without their scheme.
    const std::string url = WithNonAsciiPercentEncoded(StartsWithNoCase(URL, "www.") ? "http://" + URL : URL);
    if (!platform::browser::IsSafeUrl(url)) return false;

    // 1. The browser found or chosen before.
    std::string candidate = FBrowser;
    bool started = StartBrowser(candidate, url);
    // 2. The desktop's own handler for the address.
    if (!started) {
        candidate.clear();
        started = platform::browser::OpenWithSystemHandler(url);
    }
    // 3. The default browser's desktop entry, run as its Exec line says; its program is remembered only
    // when it opens the page on its own.
    if (!started) {
        const auto entry = platform::browser::DefaultBrowserCommand(url);
        candidate = entry.Program;
        started = !entry.Argv.empty() &&
                  platform::StartProgram(entry.Argv[0], {entry.Argv.begin() + 1, entry.Argv.end()},
                                         platform::browser::BrowserWorkingFolder());
    }
    // 4. The program-files folder, then the usual install places.
    if (!started) {
        candidate.clear();
        std::vector<std::string> places;
        if (const std::string folder = MyMethods::GetSpecialFolderPath(CsidlProgramFiles); !folder.empty()) {
            places.push_back(folder + "/Internet Explorer/iexplore.exe");
            places.push_back(folder + "/Mozilla Firefox/firefox.exe");
        }
        places.insert(places.end(), FKnownBrowserPaths.begin(), FKnownBrowserPaths.end());
        for (const auto& path : places) {
            if (platform::fs::FileExists(path)) {
                candidate = path;
                break;
            }
        }
        started = StartBrowser(candidate, url);
    }
    // 5. A browser known by name to the system alone does not exist here; the user picks one.
    if (!started) {
        candidate.clear();
        std::string chosen;
        if (OnChooseBrowser && OnChooseBrowser(FOpenBrowserTitle, FOpenBrowserFilter, chosen)) candidate = chosen;
        started = StartBrowser(candidate, url);
    }
    if (!candidate.empty()) FBrowser = candidate;
    return started;
}

}  // namespace server
