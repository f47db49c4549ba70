#pragma once
// The client's HTTP component: the session with the panel server, the envelope post, the server's date,
// the maintenance notice, the update list with the cabinet downloads, and the panel's pages in a browser.
// Results are Booleans (0 for the date); the text of the last failed step stays in LastError(), which a
// success never clears. File errors (envelope unreadable, list not writable) are thrown as server::FileError
// after the request is closed; a reply file that cannot be written is only logged, and a cabinet that cannot
// be stored fails its entry as one that cannot be fetched does.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/HttpSession.h"

namespace server {

struct TUpdateItem {
    std::string Name;
    std::int32_t Size = 0;
    std::uint32_t CRC = 0;
    std::string URL;
};
using TUpdateList = std::vector<TUpdateItem>;

class TInternet;
using TDownloadProgressEvent = std::function<void(TInternet* Sender, std::int32_t Percent)>;
// The browser-choice dialog of the last step of the browser search: gets the title and the filter
// ("description|pattern|..."); true with the chosen file, false when the user cancelled.
using TChooseBrowserEvent =
    std::function<bool(const std::string& Title, const std::string& Filter, std::string& FileName)>;

// A record for the program log: a title naming the step in English and a description.
using TLogEvent = std::function<void(const std::string& Title, const std::string& Description)>;

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

#define TERVIO_TEXT_PROPERTY(Name)                            \
    const std::string& Name() const { return F##Name; }       \
    void Set##Name(const std::string& value) { F##Name = value; }

class TInternet {
public:
    TInternet();
    ~TInternet();
    TInternet(const TInternet&) = delete;
    TInternet& operator=(const TInternet&) = delete;

    TDownloadProgressEvent OnProgress;
    TChooseBrowserEvent OnChooseBrowser;
    // Where the component reports what it refused to do (the main window sets it to its log).
    TLogEvent OnLog;
    const std::string& LastError() const { return FLastError; }

    TERVIO_TEXT_PROPERTY(ScannerID)
    TERVIO_TEXT_PROPERTY(XMLFileName)
    TERVIO_TEXT_PROPERTY(ResponseFileName)
    TERVIO_TEXT_PROPERTY(UpdateFileName)
    TERVIO_TEXT_PROPERTY(DeinstallFileName)
    TERVIO_TEXT_PROPERTY(DownloadFolder)
    TERVIO_TEXT_PROPERTY(Server)
    TERVIO_TEXT_PROPERTY(BarcodesSendPage)
    TERVIO_TEXT_PROPERTY(OpenDiaryPage)
    TERVIO_TEXT_PROPERTY(OpenVareloPage)
    TERVIO_TEXT_PROPERTY(OpenFAQPage)
    TERVIO_TEXT_PROPERTY(UpdateListPage)
    TERVIO_TEXT_PROPERTY(MaintaincePage)
    TERVIO_TEXT_PROPERTY(Browser)
    TERVIO_TEXT_PROPERTY(OpenBrowserTitle)
    TERVIO_TEXT_PROPERTY(OpenBrowserFilter)
    // Asks the system each time.
    bool IsOnline();

    // Session and envelope post.
    bool OpenSession();
    bool CloseSession();
    std::string MakeDeviceID(const std::string& ScannerID);
    bool SendBarcodes(std::string& Reply);
    platform::TDateTime GetServerTime();
    bool CheckMaintenance(std::string& Message);
    static bool ParseMaintenanceMessage(const std::string& Body, std::string& Message);
    void StoreLastError();

    // Update list and downloads.
    bool ReceiveUpdateList();
    void ParseUpdateList(const std::string& Text);
    TUpdateList GetUpdateList() const { return FUpdateList; }
    std::int32_t GetUpdateCount() const { return static_cast<std::int32_t>(FUpdateList.size()); }
    std::int32_t GetUpdateSize() const;
    void RemoveUpdateItem(const std::string& Name);
    bool DownloadUpdates();
    void DoProgress(TInternet* Sender, std::int32_t Percent);

    // Pages in the browser.
    bool OpenDiary();
    bool OpenVareloDiary();
    bool OpenFAQ();
    bool OpenInBrowser(const std::string& URL);

    // The agent string every request carries.
    static constexpr const char* AgentString = "Mozilla/4.0 (compatible; MSIE 6.0; Windows 98)";
    static constexpr const char* MaintenanceMarker = "[Maintaince Window]";

    // Time-outs of the HTTP layer (tests shorten them) and the install paths tried when no other way finds
    // a browser (tests replace them).
    platform::http::Timeouts& HttpTimeouts();
    // The largest page body read whole (update list, maintenance page, post reply); a larger one is a
    // failed read. Tests lower it.
    static constexpr std::size_t DefaultPageBodyLimit = 1024 * 1024;
    void SetPageBodyLimit(std::size_t bytes) { FPageBodyLimit = bytes; }
    void SetKnownBrowserPaths(std::vector<std::string> paths) { FKnownBrowserPaths = std::move(paths); }
    bool SessionIsOpen() const;

private:
    // The URL with the deviceid query in target; false, with the reason in LastError, for a scanner id that a
    // web address cannot carry unchanged: no request may leave with another id than the scanner's.
    bool AppendDeviceId(const std::string& url, std::string& target);
    std::string PageHeaders() const;
    bool ReadBody(platform::http::Request& request, std::string& body);
    bool FetchPage(const std::string& url, std::string& body);
    bool StartBrowser(const std::string& candidate, const std::string& url);

    std::string FLastError;
    std::unique_ptr<platform::http::Session> FSession;
    std::unique_ptr<platform::http::Connection> FConnection;
    std::string FScannerID, FBrowser, FXMLFileName, FResponseFileName, FUpdateFileName, FDeinstallFileName,
        FDownloadFolder, FServer, FBarcodesSendPage, FOpenDiaryPage, FOpenFAQPage, FUpdateListPage,
        FOpenVareloPage, FMaintaincePage;
    TUpdateList FUpdateList;
    std::string FOpenBrowserTitle, FOpenBrowserFilter;
    std::vector<std::string> FKnownBrowserPaths;
    std::size_t FPageBodyLimit = DefaultPageBodyLimit;
};

#undef TERVIO_TEXT_PROPERTY

// Reads an integer field of the update list: optional leading blanks, an optional sign, decimal digits or
// hexadecimal ones after "$", "0x" or "x"; nothing after the digits; it must fit in 64 bits.
bool TryParseListInteger(const std::string& text, std::int64_t& value);

// The lines of a text as the list and reply files hold them: split at CR LF, LF or CR; a NUL ends the text.
std::vector<std::string> SplitLines(const std::string& text);
// The same lines joined again, each ended by CR LF, in one pass: the form in which the envelope is posted
// and the reply saved. A text that has that form already is handed back as it is.
std::string CrLfLines(std::string text);

}  // namespace server
