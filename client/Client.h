#pragma once
// The client's state and behaviour behind its main window: the components it owns (scanner, HTTP, system
// information, the program log and the statistics file, the news list), its settings, the flags that several
// workflows share, and the workflows themselves. It knows nothing of Qt; it reaches the windows through
// ClientUi, which the main window sets once it exists.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
#include "platform/AppInstances.h"
#include "platform/LogFile.h"
#include "scanner/Scanner.h"
#include "server/Internet.h"
#include "sysinfo/Info.h"

namespace platform {
class IniSnapshot;
}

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
    // Stores the program folder + Name as the scanner parameter file's path.
    void SetParameterFileName(const std::string& Name);
    const std::string& GetKlickerUSBIdent() const { return Settings.KlickerUSBIdent; }
    void SetKlickerUSBIdent(const std::string& Value) { Settings.KlickerUSBIdent = Value; }

    // --- Settings files ------------------------------------------------------------------------------------------
    void LoadSettings(bool WithUser);
    // Shipped settings at path are about to be put in place by an update, or stay out after all: the envelope
    // and the user settings file take the names they give at once, with a waiting envelope and the run's sent
    // flag, whatever the update does next.
    void FollowShippedSettings(const std::string& path);
    void SaveUserSettings();
    void LoadDeletedMessages();
    void LoadScannerParameters(TParameter& Params);
    // The scanner id in the form the user settings file keeps it.
    std::string GetStoredScannerID() const;
    // Every change of the envelope's sent flag goes through here: it reaches the user settings file at once,
    // durably, so that a client that is killed later still knows an unsent envelope is waiting. False (and a
    // log record) when the file could not be written; the flag in memory then keeps its old value,
    // except that "sent" always holds.
    bool SetXMLFileSent(bool Sent);
    // Whether the user settings file is known to hold the sent flag that memory holds (as read at start, or
    // written since), so that a restart would find the envelope as this run knows it.
    bool XMLFileSentOnDisk() const { return sent_flag_on_disk_ == Scanner.GetXMLFileSent(); }
    // What this run knows of the user settings file's values: the loaders note what they read, and the
    // workflows what they learn.
    TUserValuesKnown UserValuesKnown;

    // --- Log, deinstall list, exceptions --------------------------------------------------------------------------
    // What the single-instance guard had to tell about this start. It decided before the log was open and
    // the catalogue bound: the creation step logs it once both are.
    std::vector<platform::InstanceNote> InstanceNotes;
    void InitLogFiles();
    void Log(const std::string& title, const std::string& description);
    void AddToDeinstallList(const std::string& path);
    // The exception logger: one record "<exception class> in <sender class>" with the message; the client
    // goes on. Until the creation step installs it, an exception shows the standard error box instead.
    void AppException(const std::exception& error, const std::string& senderClass);
    void AppException(const std::string& exceptionClass, const std::string& message, const std::string& senderClass);
    void InstallExceptionLogger() { logger_installed_ = true; }
    bool ExceptionLoggerInstalled() const { return logger_installed_; }
    // The class name of an exception as the source names it ("server::FileError").
    static std::string ExceptionClassName(const std::exception& error);
    // Runs an event handler; an exception that escapes it is logged by AppException.
    template <typename Handler>
    void RunHandler(const std::string& senderClass, Handler&& handler) {
        try {
            handler();
        } catch (const std::exception& error) {
            AppException(error, senderClass);
        } catch (...) {
            AppException("unknown exception", std::string(), senderClass);
        }
    }

    // --- Commands that talk to the scanner or the server ----------------------------------------------------------
    // Such commands must not nest (the scanner component and the HTTP session are not made for it), and must
    // not start before every window exists. TryBeginCommand is false when one may not start now.
    void SetWindowsReady() { windows_ready_ = true; }
    bool TryBeginCommand();
    void EndCommand();
    // Runs the user command behind an action or menu item: the entry point of its workflow, through the
    // command guard where the command talks to the scanner or the server. False when the guard refused it
    // (or the control runs no command of the client's).
    bool Execute(Control command);
    // An item of the port pop-up menu, by its caption.
    bool ExecutePortMenuItem(const std::string& Caption);

    // --- Creation and destruction of the main window ---------------------------------------------------------
    // Translates the status texts once, and the texts of the HTTP component's browser-choice dialog.
    void LoadStatusTexts();
    // The steps of the creation that belong to the window itself.
    struct TFormSteps {
        std::function<void()> TranslateForm;
        std::function<void()> SetCaption;
        std::function<void(const std::string& path)> LoadPicture;
        std::function<void()> ShowWindow;
    };
    // The main window's creation step, in its order; Catalogue is the command line's first parameter. An
    // exception ends the step where it occurs.
    void FormCreate(const std::string& Catalogue, const TFormSteps& window);
    // Writes the user settings (a failure is logged) and frees the news list.
    void FormDestroy();
    // The client is asked to end (its window closed, a request of the desktop, a hand-over): a scanner search
    // under way stops before its next port, so that the end does not wait for ports that never answer.
    void RequestEnd() { end_requested_ = true; }
    bool EndRequested() const { return end_requested_; }

    // --- Main window behaviour ------------------------------------------------------------------------------------
    void ShowPort(const std::string& PortName);
    void ShowWarning(const std::string& Text);
    void UpdateMenuStates();
    void ApplyAppearance();
    void HandOverToLauncher();
    void miShowNewsClick();
    void miShowStartNewsClick();
    void menInfoClick();
    void caCloseClientExecute();
    // The width of each button of the button row when Visible of them are shown.
    static int ButtonWidth(int Visible);

    // --- Workflows -----------------------------------------------------------------------------------------------
    TScannerSearch Search{*this};
    TSendRun SendRun{*this};
    TStatistics Statistics{*this};
    TUpdateCheck UpdateCheck{*this};
    TUpdateRun UpdateRun{*this};
    TNews News{*this};
    THelpMail HelpMail{*this};

private:
    void OpenLogFile(platform::LogFile& log, const std::string& path);
    // The names of the envelope and the user settings file, which hold a waiting envelope's records and its
    // sent flag. After an update (afterUpdate) a waiting envelope and the run's flag follow new names at once.
    void TakeEnvelopeFiles(const platform::IniSnapshot& dat, bool afterUpdate);
    // Records logged before the log file is open wait here, with their time.
    std::vector<platform::LogRecord> pending_log_;
    bool log_open_ = false;
    // The start's load got to the user settings file; before that the run knows none of its values.
    bool user_settings_loaded_ = false;
    // The sent flag that the user settings file is known to hold: what a restart would read. None while that
    // is not known (no load yet, a file that could not be read or that states no flag beside an envelope, a
    // save that failed).
    std::optional<bool> sent_flag_on_disk_;
    bool logger_installed_ = false;

    std::string app_path_;
    ClientUi* ui_ = nullptr;
    bool windows_ready_ = false;
    bool command_running_ = false;
    bool end_requested_ = false;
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
