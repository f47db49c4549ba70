#include "client/Client.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "client/Messages.h"
#include "client/Startup.h"
#include "common/DeinstallList.h"
#include "common/MyMethods.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"
#include "platform/Text.h"
#include "platform/Translation.h"

namespace client {

using platform::Ansi;
using platform::Translate;

TClient::TClient(std::string programFolder)
    : app_path_(programFolder.empty() ? MyMethods::GetProgramFolder(true) : std::move(programFolder)) {
    Scanner.ApplyPortLayout();
    lfLogFile.SetSizeLimit(platform::LogFile::DefaultSizeLimit);
    lfStatistic.SetSizeLimit(platform::LogFile::DefaultSizeLimit);
    // What the HTTP component refuses to do (a browser value that is no absolute program path) belongs in
    // the program log, as the scanner's lines do.
    Internet.OnLog = [this](const std::string& title, const std::string& description) { Log(title, description); };
}

TClient::~TClient() = default;

// --- Creation and destruction ------------------------------------------------------------------------------------

void TClient::LoadStatusTexts() {
    Texts.Load();
    Internet.SetOpenBrowserTitle(Translate(Ansi("Bitte wählen Sie Ihren Internet Browser aus")));
    Internet.SetOpenBrowserFilter(
        Translate(Ansi("Ausführbare Dateien (*.exe)|*.exe|Alle Dateien (*.*)|*.*")));
}

void TClient::FormCreate(const std::string& Catalogue, const TFormSteps& window) {
    // A step that fails is reported (a box before the exception logger is installed, a log record after)
    // and the next one runs, so that the window is shown whatever a settings file holds.
    const auto step = [this](auto&& run) { RunHandler("TfHauptfenster", run); };
    // A path without a catalogue (the launcher passes its folder when none is configured) leaves every
    // text untranslated; so does a catalogue that cannot be read, which is logged once the log is open.
    std::string catalogueError;
    bool bound = false;
    step([&] { bound = platform::BindCatalogue(Catalogue, &catalogueError); });
    step([&] { LoadStatusTexts(); });
    step([&] { LoadSettings(true); });
    step([&] { InitLogFiles(); });
    if (!bound && platform::fs::FileExists(Catalogue)) Log("Catalogue not used", catalogueError);
    if (!InstanceMutexError().empty()) {
        // The mutex was made before any catalogue was bound: a refused runtime folder is looked at again
        // now, so that the reason reaches the log in the user's language.
        std::string reason;
        if (!platform::RuntimeFolder(&reason).empty()) reason = InstanceMutexError();
        Log("Mutex not created", reason);
    }
    for (const platform::InstanceNote& note : InstanceNotes) Log(InstanceGuardTitle, note.Text());
    InstallExceptionLogger();
    step([&] {
        if (window.TranslateForm) window.TranslateForm();
    });
    step([&] {
        Messages = std::make_unique<TMessages>();
        LoadDeletedMessages();
    });
    step([&] { ApplyAppearance(); });
    step([&] {
        Ui().SetStatus(Texts.Ready, true);
        ShowPort(Scanner.GetPort());
    });
    step([&] {
        if (window.SetCaption) window.SetCaption();
    });
    step([&] {
        if (!Settings.BitmapForMainForm.empty() && platform::fs::FileExists(GetMainBitmapPath()) &&
            window.LoadPicture)
            window.LoadPicture(GetMainBitmapPath());
    });
    step([&] {
        if (window.ShowWindow) window.ShowWindow();
    });
    step([&] { UpdateMenuStates(); });
    // Not a user's command: the guard does not apply, and the windows after this one do not exist yet.
    step([&] { Search.caFindScannerExecute(); });
}

void TClient::FormDestroy() {
    // A start that never got to the user file is not written over it with defaults.
    if (user_settings_loaded_) RunHandler("TfHauptfenster", [this] { SaveUserSettings(); });
    Messages.reset();
}

// --- Log, deinstall list, exceptions ---------------------------------------------------------------------------

void TClient::OpenLogFile(platform::LogFile& log, const std::string& path) {
    if (platform::fs::ExamineFile(path) == platform::fs::FileState::Absent) AddToDeinstallList(path);
    log.SetFileName(path);
    // A file that is there, or cannot even be looked at, and could not be read back would be replaced by this
    // run's records alone: they stay in memory instead, and the file keeps the records it holds.
    if (!log.LastError().empty()) {
        Log("Log file not read", log.LastError());
        return;
    }
    log.SetAutoSave(true);
}

void TClient::InitLogFiles() {
    OpenLogFile(lfLogFile, GetLogFilePath());
    OpenLogFile(lfStatistic, GetStatsFilePath());
    Scanner.SetLogFile(&lfLogFile);
    log_open_ = true;
    for (const platform::LogRecord& record : pending_log_) lfLogFile.Add(record.Time, record.Title, record.Description);
    pending_log_.clear();
}

void TClient::Log(const std::string& title, const std::string& description) {
    if (!log_open_) {
        pending_log_.push_back(
            {platform::LogFile::LocaleTimeText(platform::GetClock().Now()), title, description});
        return;
    }
    lfLogFile.Add(title, description);
}

void TClient::AddToDeinstallList(const std::string& path) {
    if (!::AddToDeinstallList(Internet.DeinstallFileName(), path))
        Log("Deinstall list not written", Internet.DeinstallFileName() + " could not take " + path);
}

std::string TClient::ExceptionClassName(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : mangled;
    std::free(plain);
    return name;
}

void TClient::AppException(const std::exception& error, const std::string& senderClass) {
    AppException(ExceptionClassName(error), error.what(), senderClass);
}

void TClient::AppException(const std::string& exceptionClass, const std::string& message,
                           const std::string& senderClass) {
    if (logger_installed_) {
        Log(exceptionClass + " in " + senderClass, message);
    } else if (HasUi()) {
        Ui().ShowBox({BoxKind::Error, message, {}, BoxButtons::Ok, false});
    } else {
        std::fprintf(stderr, "%s in %s: %s\n", exceptionClass.c_str(), senderClass.c_str(), message.c_str());
    }
}

// --- Commands ------------------------------------------------------------------------------------------------------

bool TClient::TryBeginCommand() {
    if (!windows_ready_ || command_running_) return false;
    command_running_ = true;
    return true;
}

void TClient::EndCommand() { command_running_ = false; }

bool TClient::Execute(Control command) {
    const auto guarded = [this](auto&& run) {
        TCommandScope scope(*this);
        if (!scope.Acquired()) return false;
        run();
        return true;
    };
    switch (command) {
        case Control::caSendBarcodes:
            return guarded([this] { SendRun.caSendBarcodesExecute(); });
        case Control::caOpenDiary:
            return guarded([this] { SendRun.caOpenDiaryExecute(); });
        case Control::caVareloPanel:
            return guarded([this] { SendRun.caVareloPanelExecute(); });
        case Control::caFindScanner:
            return guarded([this] { Search.caFindScannerExecute(); });
        case Control::caScanVolumeSilent:
            return guarded([this] { Search.caScanVolumeExecute(1); });
        case Control::caScanVolumeMiddle:
            return guarded([this] { Search.caScanVolumeExecute(2); });
        case Control::caScanVolumeLoud:
            return guarded([this] { Search.caScanVolumeExecute(3); });
        case Control::miSWUpdate:
            return guarded([this] { UpdateCheck.miSWUpdateClick(); });
        case Control::miScannerUpdate:
            return guarded([this] { UpdateCheck.miScannerUpdateClick(); });
        case Control::caSendHelpMail:
            return guarded([this] { HelpMail.caSendHelpMailExecute(); });
        case Control::caOpenFAQ:
            SendRun.caOpenFAQExecute();
            return true;
        case Control::caShowStats:
            Statistics.caShowStatsExecute();
            return true;
        case Control::caShowHHMessages:
            miShowNewsClick();
            return true;
        case Control::miShowStartNews:
            miShowStartNewsClick();
            return true;
        case Control::menInfo:
            menInfoClick();
            return true;
        case Control::caCloseClient:
            caCloseClientExecute();
            return true;
        default:
            return false;
    }
}

bool TClient::ExecutePortMenuItem(const std::string& Caption) {
    TCommandScope scope(*this);
    if (!scope.Acquired()) return false;
    Search.PortMenuItemClick(Caption);
    return true;
}

// --- Main window behaviour --------------------------------------------------------------------------------------

void TClient::ShowPort(const std::string& PortName) {
    if (HasUi()) Ui().SetPanelText(3, Translate("Port: ") + PortName);
}

void TClient::ShowWarning(const std::string& Text) {
    if (HasUi()) Ui().ShowBox({BoxKind::Warning, Text, {}, BoxButtons::Ok, true});
}

int TClient::ButtonWidth(int Visible) {
    switch (Visible) {
        case 4:
            return 117;
        case 3:
            return 158;
        case 2:
            return 240;
        default:
            return 485;
    }
}

void TClient::ApplyAppearance() {
    const TSettings& s = Settings;
    ClientUi& ui = Ui();
    ui.SetVisible(Control::btnVareloPanel, s.VareloPanelButton);
    ui.SetVisible(Control::btnSendBarcodes, s.SendBarcodesButton);
    ui.SetVisible(Control::btnOpenDiary, s.EditBarcodesButton);
    ui.SetVisible(Control::btnFindScanner, s.ShowFindScannerButton);

    const std::pair<Control, bool> items[] = {
        {Control::miShowStats, s.ShowStatsActive},
        {Control::N1, s.ShowStatsActive},
        {Control::miShowNews, s.ShowMessagesActive},
        {Control::miShowStartNews, s.ShowMessagesActive},
        {Control::N2, s.ShowMessagesActive},
        {Control::miScannerVolume, s.ChangeVolumeActive},
        {Control::N3, s.ChangeVolumeActive},
        {Control::miFindScanner, s.FindScannerInHelpMenu},
        {Control::miSWUpdate, s.SoftwareUpdateInHelpMenu},
        {Control::miScannerUpdate, s.ScannerUpdateInHelpMenu},
        {Control::N6, s.FindScannerInHelpMenu || s.SoftwareUpdateInHelpMenu || s.ScannerUpdateInHelpMenu},
        {Control::menInfo, s.InfoActive},
        {Control::N5, s.InfoActive},
        {Control::miShowFAQ, s.FAQActive},
        {Control::N4, s.FAQActive},
        {Control::miSendMail, s.HelpMailActive},
        {Control::miHelp, s.InfoActive || s.FAQActive || s.HelpMailActive || s.FindScannerInHelpMenu ||
                              s.SoftwareUpdateInHelpMenu || s.ScannerUpdateInHelpMenu},
    };
    for (const auto& [item, visible] : items) ui.SetVisible(item, visible);
    ui.SetEnabled(Control::caOpenFAQ, !FServerDown);

    if (s.ShowBarcodesSentNumber) {
        ui.SetPanelWidth(2, 100);
        ui.SetPanelWidth(0, ui.PanelWidth(0) - 100);
        ui.SetPanelText(2, "");
    }
}

void TClient::UpdateMenuStates() {
    ClientUi& ui = Ui();
    ui.SetChecked(Control::miShowStartNews, FNewsOnStartup);
    Search.MarkVolumeLevel(Scanner.GetVolume());
    ui.SetEnabled(Control::miShowStats, platform::fs::FileExists(GetStatsFilePath()));
}

void TClient::miShowNewsClick() {
    if (Messages && Messages->Count() > 0) Ui().ShowNewsWindow();
}

void TClient::miShowStartNewsClick() {
    FNewsOnStartup = !Ui().IsChecked(Control::miShowStartNews);
    UserValuesKnown.NewsOnStartup = true;
    Ui().SetChecked(Control::miShowStartNews, FNewsOnStartup);
    Ui().SetStatus(FNewsOnStartup ? Texts.NewsOnStartupOn : Texts.NewsOnStartupOff, true);
}

void TClient::menInfoClick() { Ui().ShowAboutWindow(Settings.DalvekHomepage, Settings.HotlinePhoneNumber); }

void TClient::caCloseClientExecute() { Ui().Terminate(); }

void TClient::HandOverToLauncher() {
    ReleaseInstanceMutex();
    CreateInstanceMutex(EndingMutexName);
    std::string error;
    // Not shown to the user: the client ends all the same, and the user starts it again.
    if (!StartLauncher(GetAppPath(), &error)) Log(StartLauncherFailedTitle, error);
    if (HasUi()) Ui().Terminate();
}

}  // namespace client
