#pragma once
// The client's state and behaviour behind its main window: the components it owns (scanner, HTTP, system
// information, the program log and the statistics file, the news list), its settings, the flags that several
// workflows share, and the workflows themselves. It knows nothing of Qt; it reaches the windows through
// ClientUi, which the main window sets once it exists.

#include <exception>
#include <memory>
#include <string>

#include "client/ClientUi.h"
#include "client/HelpMail.h"
#include "client/News.h"
#include "client/ScannerSearch.h"
#include "client/SendRun.h"
#include "client/Settings.h"
#include "client/Statistics.h"
#include "client/StatusTexts.h"
#include "client/UpdateCheck.h"
#include "client/UpdateRun.h"
#include "platform/LogFile.h"
#include "scanner/Scanner.h"
#include "server/Internet.h"
#include "sysinfo/Info.h"

namespace client {

class TMessages;

class TClient {
public:
    // programFolder: the folder of the client's files, with its trailing separator; empty for the folder of
    // the running program.
    explicit TClient(std::string programFolder = {});
    ~TClient();
    TClient(const TClient&) = delete;
    TClient& operator=(const TClient&) = delete;

    void SetUi(ClientUi* ui) { ui_ = ui; }
    ClientUi& Ui() { return *ui_; }
    bool HasUi() const { return ui_ != nullptr; }

    // --- Components ---------------------------------------------------------------------------------------------
    TScanner Scanner;
    server::TInternet Internet;
    TInfo SysInfo;
    platform::LogFile lfLogFile;
    platform::LogFile lfStatistic;
    std::unique_ptr<TMessages> Messages;
    TSettings Settings;

    // --- Flags shared by the workflows -------------------------------------------------------------------------
    bool FScannerFound = false;   // the last search or reading found the scanner
    bool FUpdateScanner = true;   // compare the scanner's software at the next update
    bool FServerDown = false;     // a current server-down message exists
    bool FNewsOnStartup = true;

    TStatusTexts Texts;

    // --- Paths ---------------------------------------------------------------------------------------------------
    const std::string& GetAppPath() const { return app_path_; }
    std::string GetAppFilePath(const std::string& name) const { return app_path_ + name; }
    std::string GetLogFilePath() const;
    std::string GetStatsFilePath() const;
    std::string GetBackupPath() const;
    std::string GetMainBitmapPath() const;
    std::string GetMessageBitmapPath() const;
    std::string GetUpdateBitmapPath() const;
    std::string GetParameterFilePath() const;

    // --- Settings files ------------------------------------------------------------------------------------------
    void LoadSettings(bool WithUser);
    void SaveUserSettings();
    void LoadDeletedMessages();
    void LoadScannerParameters(TParameter& Params);
    // The scanner id in the form the user settings file keeps it.
    std::string GetStoredScannerID() const;
    // Sets the envelope's sent flag and puts it into the user settings file at once.
    void SetXMLFileSent(bool Sent);

    // --- Log, deinstall list, exceptions --------------------------------------------------------------------------
    void InitLogFiles();
    void Log(const std::string& title, const std::string& description);
    void AddToDeinstallList(const std::string& path);
    // The exception logger: one record "<exception class> in <sender class>" with the message; the client goes on.
    void AppException(const std::exception& error, const std::string& senderClass);
    // Runs an event handler; an exception that escapes it is logged by AppException.
    template <typename Handler>
    void RunHandler(const std::string& senderClass, Handler&& handler) {
        try {
            handler();
        } catch (const std::exception& error) {
            AppException(error, senderClass);
        }
    }

    // --- Commands that talk to the scanner or the server ----------------------------------------------------------
    // Such commands must not nest (the scanner component and the HTTP session are not made for it), and must
    // not start before every window exists. TryBeginCommand is false when one may not start now.
    void SetWindowsReady() { windows_ready_ = true; }
    bool TryBeginCommand();
    void EndCommand();

    // --- Main window behaviour ------------------------------------------------------------------------------------
    void ShowPort(const std::string& PortName);
    void ShowWarning(const std::string& Text);
    void UpdateMenuStates();
    void ApplyAppearance();
    void HandOverToLauncher();

    // --- Workflows -----------------------------------------------------------------------------------------------
    TScannerSearch Search{*this};
    TSendRun SendRun{*this};
    TStatistics Statistics{*this};
    TUpdateCheck UpdateCheck{*this};
    TUpdateRun UpdateRun{*this};
    TNews News{*this};
    THelpMail HelpMail{*this};

private:
    std::string app_path_;
    ClientUi* ui_ = nullptr;
    bool windows_ready_ = false;
    bool command_running_ = false;
};

// Holds the right to run one scanner or server command for its lifetime; Acquired() is false when another
// runs or the windows are not all there yet.
class TCommandScope {
public:
    explicit TCommandScope(TClient& client) : client_(client), acquired_(client.TryBeginCommand()) {}
    ~TCommandScope() {
        if (acquired_) client_.EndCommand();
    }
    TCommandScope(const TCommandScope&) = delete;
    TCommandScope& operator=(const TCommandScope&) = delete;
    bool Acquired() const { return acquired_; }

private:
    TClient& client_;
    bool acquired_;
};

}  // namespace client
