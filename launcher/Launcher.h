#pragma once
// The launcher's behaviour, without its window: it reads the client's shipped settings, restores needed files
// that are missing, installs what the update folder holds and starts the client. The window (LancherMain)
// only shows the status line and the warning box and ends the application; tests drive this class through
// LauncherUi without a display.

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/HouseholdFiles.h"
#include "launcher/WaitForClientExit.h"
#include "platform/AppInstances.h"
#include "platform/CodeSignature.h"
#include "platform/FileSystem.h"
#include "platform/LogFile.h"
#include "platform/Shell.h"

namespace launcher {

// What the behaviour asks of the launcher's window.
class LauncherUi {
public:
    virtual ~LauncherUi() = default;
    // Translates the window's own texts, once the catalogue is bound.
    virtual void TranslateForm() = 0;
    // Puts text into the status line, shows the window and lets it paint.
    virtual void ShowStatus(const std::string& text) = 0;
    // A modal warning box with text and one button, captioned with the translation of "OK".
    virtual void ShowWarning(const std::string& text) = 0;
    // Asks the application to end once its pending messages are handled.
    virtual void Terminate() = 0;
};

class TLauncher {
public:
    static constexpr const char* ProductName = "Tervio-Client";
    static constexpr const char* ShippedSettingsFile = "Tervio-Client.dat";
    // On Linux the client's program file bears no ".exe"; the settings key keeps its Windows name.
    static constexpr const char* DefaultClientExeName = "Tervio-Client";
    static constexpr const char* LauncherExeName = "Tervio-Launcher";
    static constexpr const char* DefaultUpdateDirectory = "Update\\";
    static constexpr const char* DefaultBackupDirectory = "Backup\\";
    static constexpr const char* DefaultLogFileName = "qelLog.txt";
    // A failed move is tried once more after this pause: the ending client may still hold its file.
    static constexpr unsigned MoveRetryPauseMs = 2000;

    // programFolder ends with its separator; wait is what the module initialisation found.
    TLauncher(LauncherUi& ui, std::string programFolder, TClientWait wait = TClientWait::NotHandingOver);

    // The window's creation step: settings, restore, install, start; it always ends by asking the
    // application to terminate. An exception before the log is set up is passed on to the caller.
    void FormCreate();
    void FormDestroy();
    // A launcher turned away by a running one that did not take its command line: the notes go to the log,
    // when there is one, as one record in the user's language. Nothing else is written.
    void LogStartTurnedAway(const std::vector<platform::InstanceNote>& notes);

    void ReadSettings();
    // The number of needed files with no file at folder + name; with addToList they go to MissingFiles.
    int CountMissingFiles(const std::string& folder, bool addToList);
    void DoCopyFile(const std::string& source, const std::string& dest);
    bool MoveFileRetry(const std::string& source, const std::string& dest,
                       platform::fs::CopyMode mode = platform::fs::CopyMode::SourceMode);
    // The exception logger: one record, the sender's class name as title and the message as description.
    void AppException(const std::string& senderClass, const std::exception& error);

    std::string GetAppPath() const { return FAppPath; }
    std::string GetUpdatePath() const { return FAppPath + UpdateDirectory; }
    std::string GetBackupPath() const { return FAppPath + BackupDirectory; }
    std::string GetLanguageFilePath() const { return FAppPath + LanguageFile; }

    // Folder names end with "/", whichever separator the settings file uses.
    std::string UpdateDirectory = "Update/";
    std::string BackupDirectory = "Backup/";
    std::string ClientExeName = DefaultClientExeName;
    std::string LanguageFile;
    std::vector<std::string> NeededFiles;
    std::vector<std::string> MissingFiles;
    platform::LogFile LogFile;
    // Needed files are still missing after the restore: the client is not started.
    bool Failed = false;
    // What the single-instance guard had to tell about this start, logged once the catalogue is bound.
    std::vector<platform::InstanceNote> InstanceNotes;
    // How the client is started; tests put a recorder here.
    std::function<bool(const std::string&, const std::vector<std::string>&, const std::string&, std::string*)>
        StartProgram = platform::StartProgram;
    // Whether the exception logger is installed (from step 3 of the creation step on).
    bool LoggerInstalled() const { return FLoggerInstalled; }

private:
    void RestoreMissingFiles();
    // Restores a missing needed file from its backup copy; a program file only with its signature. False
    // when the copy is refused.
    bool RestoreFromBackup(const std::string& name);
    void InstallUpdates();
    // Installs a signature of the update folder whose file is not there, or refuses it.
    void InstallLoneSignature(const std::string& signature);
    void StartClient();
    // Whether a file of the update folder may be installed: a program file needs a valid signature of the
    // publisher of the installed client. A refusal is logged. A signature beside data that is not the
    // publisher's for it is deleted.
    bool MayInstall(const std::string& name);
    // The record of the newest version seen signed for each name (MyMethods::SignedVersionsFileName in the
    // program folder): a file that goes missing with its signature comes back no older than that.
    void ReadSignedVersions();
    void WriteSignedVersions();
    void NoteInstalledVersions();
    void NoteSignedVersion(const std::string& name, const std::string& version);
    std::string SignedVersion(const std::string& name) const;
    // Whether a file of the update folder is never installed, whatever it holds: one that would replace a
    // file of the household or one that the programs make while they run, and a cabinet, which only the
    // client unpacks. A refusal is logged.
    bool IsRefusedName(const std::string& name);
    // Moves a file of the update folder into the program folder and its signature file after it.
    bool MoveWithSignature(const std::string& name);
    // Puts a file in place in the program folder by put, from the file at from; shipped settings take a
    // waiting envelope to the name they give it. False when put failed.
    bool PutInPlace(const std::string& name, const std::string& from, const std::function<bool()>& put);
    // An envelope that may wait moves to the name that the shipped settings at shippedSettings give it.
    void FollowEnvelopeName(const std::string& shippedSettings);
    // The publisher whose signature a file needs: the installed client's, or the launcher's when the client is
    // gone or no longer matches its signature. The client is looked at once a run, so the choice holds for
    // the run: what the run installs is signed by that same publisher.
    const platform::codesign::Publisher& Reference();
    // The publisher whose statements count as signed: the certificate that the client's signature names, which
    // needs no program read whole; failing that, the reference.
    const platform::codesign::Publisher& Namer();
    void Log(const std::string& description);

    LauncherUi& FUi;
    std::string FAppPath;
    TClientWait FWait;
    bool FLoggerInstalled = false;
    // Records of the settings check, written once the log is set up.
    std::vector<std::string> FSettingsNotes;
    MyMethods::THouseholdFiles FHousehold;
    // The names that shipped settings in the update folder give the household's files.
    std::optional<MyMethods::THouseholdFiles> FArrivingHousehold;
    std::set<std::string> FRefused;
    std::map<std::string, std::string> FSignedVersions;
    bool FSignedVersionsChanged = false;
    // The record is there but could not be read: it is left as it is.
    bool FSignedVersionsKept = false;
    // The client's and the launcher's signatures, each looked at once a run, when first needed.
    std::optional<platform::codesign::Publisher> FClientPublisher, FLauncherPublisher;
};
}  // namespace launcher
