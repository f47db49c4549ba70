#include "client/UpdateRun.h"

#include <fmt/printf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>

#include "client/Client.h"
#include "client/Startup.h"
#include "common/HouseholdFiles.h"
#include "common/MyMethods.h"
#include "common/ProgramFiles.h"
#include "platform/CabFile.h"
#include "platform/Clock.h"
#include "platform/CodeSignature.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "platform/Translation.h"
#include "platform/VersionInfo.h"
#include "scanner/Crc.h"

namespace client {

using platform::Translate;

namespace {

constexpr const char* SignatureEnding = ".p7s";

// The window while none is there: the run goes on without one.
class NoWindow final : public UpdateWindowUi {
public:
    void ShowWindow() override {}
    void HideWindow() override {}
    bool IsWindowVisible() const override { return false; }
    void SetMessage(const std::string&) override {}
    void SetProgress(int) override {}
    void SetProgressEnabled(bool) override {}
    void SetCancelEnabled(bool) override {}
    void SetPicture(const std::string&) override {}
};

bool EndsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Names from a cabinet go into the log: a line break in one must not forge a record.
std::string Printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

// An empty extension is contained nowhere.
bool Contains(const std::string& name, const std::string& extension) {
    return !extension.empty() && name.find(extension) != std::string::npos;
}

std::string RelativeTo(const std::string& folder, const std::string& path) {
    return path.starts_with(folder) ? path.substr(folder.size()) : path;
}

// The household's files as this client names them.
MyMethods::THouseholdFiles HouseholdFilesOf(const TClient& client) {
    const std::string app = client.GetAppPath();
    return {RelativeTo(app, client.Internet.XMLFileName()), RelativeTo(app, client.Settings.UserSettingsFile),
            client.Settings.LogFileName, client.Settings.StatsFileName,
            RelativeTo(app, client.Internet.DeinstallFileName())};
}

// The port number of a port name such as "COM12": what follows the first three characters, as a decimal
// number.
bool PortNumberOf(const std::string& port, std::int32_t& number) {
    if (port.size() <= 3) return false;
    const std::string digits = port.substr(3);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
    if (digits.size() > 9) return false;
    number = static_cast<std::int32_t>(std::stol(digits));
    return true;
}

}  // namespace

TUpdateRun::TUpdateRun(TClient& client) : ClientExecutable(platform::RunningProgramPath()), client_(client) {}

TUpdateRun::~TUpdateRun() = default;

UpdateWindowUi& TUpdateRun::W() {
    static NoWindow none;
    return window_ ? *window_ : none;
}

std::string TUpdateRun::Caption() const { return fmt::sprintf(Translate("%s Update"), ProductName); }

void TUpdateRun::FormCreate() {
    const std::string path = client_.GetUpdateBitmapPath();
    if (!FileNameOf(path).empty() && platform::fs::FileExists(path)) W().SetPicture(path);
}

void TUpdateRun::ProcessMessages() {
    platform::GetClock().ProcessMessages();
    // A report handler lets messages run too; its reports then wait for the outer delivery, in order.
    if (!FLoadDll || delivering_) return;
    delivering_ = true;
    try {
        FLoadDll->DeliverEvents();
    } catch (...) {
        delivering_ = false;
        throw;
    }
    delivering_ = false;
}

void TUpdateRun::DownloadProgress(server::TInternet*, std::int32_t Percent) {
    W().SetProgress(std::clamp(Percent, 0, 100));
}

void TUpdateRun::AddToDeinstallList(const std::string& Path) { client_.AddToDeinstallList(Path); }

bool TUpdateRun::RunUpdate(bool WithScanner, const std::string& ScannerFileName) {
    server::TInternet& net = client_.Internet;
    UpdateWindowUi& window = W();
    // 1.
    window.SetCancelEnabled(true);
    FCancel = false;
    FRestart = false;
    FLoadRan = false;
    FFailure.clear();
    const std::string folder = WithSlash(net.DownloadFolder());
    if (!platform::fs::DirectoryExists(folder)) ::mkdir(folder.c_str(), 0777);
    // What an earlier run left when it died in an unpack or a download, and a backup folder that an
    // installation lacks.
    platform::cab::RemoveLeftScratchFolders(folder);
    RemoveCabinets();
    std::error_code ignored;
    std::filesystem::create_directories(client_.GetBackupPath(), ignored);
    // 2.
    window.SetMessage(Translate("Die Dateien werden heruntergeladen"));
    window.SetProgress(0);
    window.SetProgressEnabled(true);
    ProcessMessages();
    if (FCancel) return false;
    // 3.
    window.SetCancelEnabled(false);
    // However the download ends short (an error of the file layer or of the transfer included), it is a
    // failed download, and the cabinets that did arrive are no update: nothing may unpack or install them.
    std::string failure;
    try {
        if (!net.DownloadUpdates()) failure = net.LastError();
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "the download ended with an error of unknown kind";
    }
    if (!failure.empty()) {
        client_.Log("Download File List failed", failure);
        RemoveCabinets();
        Fail(fmt::sprintf("the download failed (%s)", failure));
        return true;
    }
    // 4. A cancel from here on leaves no cabinet either.
    window.SetCancelEnabled(true);
    window.SetProgressEnabled(false);
    if (FCancel) {
        RemoveCabinets();
        return false;
    }
    // 5.
    listed_ = net.GetUpdateList();
    for (const server::TUpdateItem& item : listed_) {
        if (!ExtractCabFile(folder + item.Name + ".cab", folder)) {
            client_.Log("decompress file failed", fmt::sprintf("File: %s failded to decompress from cab", item.Name));
            Fail(fmt::sprintf("the cabinet %s.cab could not be unpacked", item.Name));
        }
        if (FCancel) {
            RemoveCabinets();
            return false;
        }
    }
    // 6. and 7.
    MyMethods::TStrings names;
    MyMethods::ListFolder(folder, names, "*.*", true, true, false);
    if (names.empty()) {
        client_.Log("Read Dir failed", "");
    } else {
        if (FCancel) return false;
        if (!HandleUpdateFiles(names)) return false;
    }
    // 8.
    if (WithScanner) {
        window.SetMessage(Translate("Die Software des Scanners wird aktualisiert"));
        ProcessMessages();
        if (FCancel) return false;
        LoadScannerFile(ScannerFileName);
    }
    // 9.
    window.SetMessage(Translate("Update wird beendet"));
    ProcessMessages();
    if (FCancel) return false;
    // 10.
    window.HideWindow();
    client_.LoadSettings(false);
    client_.News.LoadMessages();
    // 11. Only a scanner that was loaded is cleared: any other may hold purchases not read yet.
    if (WithScanner && FLoadRan) {
        platform::GetClock().Sleep(2000);
        client_.Scanner.ClearScanner();
        client_.Search.caFindScannerExecute();
    }
    return true;
}

// --- Unpacking -------------------------------------------------------------------------------------------

bool TUpdateRun::ExtractCabFile(const std::string& CabFile, const std::string& Folder) {
    platform::cab::ExtractReport report;
    const bool whole = platform::cab::ExtractCabinet(CabFile, WithSlash(Folder), &report);
    for (const std::string& name : report.Refused)
        client_.Log("cab member refused",
                    fmt::sprintf("File: %s holds the member \"%s\", which is no plain file name; nothing of it "
                                 "is unpacked",
                                 CabFile, Printable(name)));
    if (!whole) return false;
    platform::fs::DeleteFile(CabFile);
    return true;
}

// --- The files of the update folder ------------------------------------------------------------------------

bool TUpdateRun::HandleUpdateFiles(const std::vector<std::string>& names) {
    const std::set<std::string> present(names.begin(), names.end());
    const MyMethods::THouseholdFiles household = HouseholdFilesOf(client_);
    // Shipped settings among the files may give the household's files other names, to which a waiting
    // envelope then moves: those are the household's too.
    std::optional<MyMethods::THouseholdFiles> arriving;
    if (present.count(ShippedSettingsFileName)) {
        arriving = MyMethods::ReadHouseholdFiles(
            platform::IniSnapshot(WithSlash(client_.Internet.DownloadFolder()) + ShippedSettingsFileName));
    }
    const std::string app = client_.GetAppPath();
    const std::string program = FileNameOf(ClientExecutable);
    // A name that is never installed, whatever the file holds: the title and text of its refusal, or none.
    const auto refusalOf = [&](const std::string& name) -> std::optional<std::pair<const char*, std::string>> {
        if (MyMethods::IsHouseholdFile(household, name) || (arriving && MyMethods::IsHouseholdFile(*arriving, name)))
            return {{"household file refused",
                     fmt::sprintf("File: %s would replace a file of the household and was deleted", name)}};
        if (MyMethods::IsRunTimeFile(app, program, name))
            return {{"run-time file refused",
                     fmt::sprintf("File: %s would replace a file the programs make while they run and was deleted",
                                  name)}};
        // A cabinet still here did not unpack whole: what it carries is no update, nor is the cabinet itself.
        if (MyMethods::IsCabinetName(name))
            return {{"cabinet not installed", fmt::sprintf("File: %s is a cabinet and was deleted", name)}};
        return std::nullopt;
    };
    // Looked at on the first file that needs it, and once for all of them: the running client is large.
    // A client signed before statements existed states no version: the launcher's signature tells it then.
    const platform::codesign::Publisher publisher(ClientExecutable, app + LauncherProgramName);
    for (const std::string& name : names) {
        if (const auto refusal = refusalOf(name)) {
            Refuse(refusal->first, refusal->second);
            DeleteUpdateFile(name);
            if (FCancel) return false;
            continue;
        }
        // A signature file goes with the file it signs, and only with it: on its own it could replace the
        // client's own signature, which decides the publisher that every later update is checked against. A
        // refused file is deleted above, and its signature goes with it.
        const bool isSignature = EndsWith(name, SignatureEnding);
        if (isSignature) {
            const std::string signedFile = name.substr(0, name.size() - std::strlen(SignatureEnding));
            if (!EndsWith(signedFile, SignatureEnding) && present.count(signedFile) && !refusalOf(signedFile))
                continue;
            Refuse("signature check failed",
                   fmt::sprintf("File: %s is a signature without the file it signs and was deleted", name));
            DeleteUpdateFile(name);
        } else {
            HandleFile(name, present.count(name + SignatureEnding) > 0, publisher);
        }
        if (FCancel) return false;
    }
    return true;
}

bool TUpdateRun::MatchesListedCRC(const std::string& name) {
    const auto entry = std::find_if(listed_.begin(), listed_.end(),
                                    [&](const server::TUpdateItem& i) { return i.Name == name; });
    if (entry == listed_.end()) return true;
    if (CheckFileCRC32(WithSlash(client_.Internet.DownloadFolder()) + name, static_cast<std::int64_t>(entry->CRC)))
        return true;
    Refuse("crc check failed",
           fmt::sprintf("File: %s does not have the CRC-32 of the update list and was deleted", name));
    return false;
}

void TUpdateRun::RemoveCabinets() {
    MyMethods::TStrings names;
    MyMethods::ListFolder(WithSlash(client_.Internet.DownloadFolder()), names, "*.*", true, true, false);
    for (const std::string& name : names)
        if (MyMethods::IsCabinetName(name)) DeleteUpdateFile(name);
}

void TUpdateRun::DeleteUpdateFile(const std::string& name) {
    if (!platform::fs::DeleteFile(WithSlash(client_.Internet.DownloadFolder()) + name))
        client_.Log("delete file failed", fmt::sprintf("could not delete %s", name));
}

void TUpdateRun::HandleFile(const std::string& name, bool withSignature,
                            const platform::codesign::Publisher& publisher) {
    const std::string folder = WithSlash(client_.Internet.DownloadFolder());
    const std::string app = client_.GetAppPath();
    const std::string source = folder + name;
    const std::string signature = name + SignatureEnding;
    const auto drop = [&] {
        DeleteUpdateFile(name);
        if (withSignature) DeleteUpdateFile(signature);
    };

    // A file the list names arrives with the list's CRC-32, or not at all.
    if (!MatchesListedCRC(name)) return drop();
    if (withSignature && !MatchesListedCRC(signature)) {
        DeleteUpdateFile(signature);
        withSignature = false;
    }
    // A file that can run, or that decides what runs, needs the signature of the running client's publisher,
    // made for this name and not older than that of the installed file it replaces.
    const bool program = MyMethods::IsProgramFile(folder, name, app);
    const platform::codesign::Expectation expected{.Replaces = app + name};
    std::string why;
    if (program && !platform::codesign::IsSignedLike(source, publisher, expected, &why)) {
        Refuse("signature check failed",
               fmt::sprintf("File: %s carries no valid signature of the publisher and was deleted (%s)", name, why));
        return drop();
    }
    // Beside data, a signature goes in only as the publisher's for that file: any other would stand in the
    // program folder as though the publisher had signed what lies there.
    if (!program && withSignature && !platform::codesign::IsSignedLike(source, publisher, expected, &why)) {
        Refuse("signature check failed",
               fmt::sprintf("File: %s is no signature of the publisher for %s and was deleted (%s)", signature, name,
                            why));
        DeleteUpdateFile(signature);
        withSignature = false;
    }
    // The client's own executable stays for the launcher, which replaces the running program.
    if (name == FileNameOf(ClientExecutable)) {
        const std::string backup = client_.GetBackupPath() + name + ".bak";
        MyMethods::CopyFileReplacing(source, backup);
        AddToDeinstallList(backup);
        if (withSignature) {
            const std::string signatureBackup = client_.GetBackupPath() + signature + ".bak";
            MyMethods::CopyFileReplacing(folder + signature, signatureBackup);
            AddToDeinstallList(signatureBackup);
        }
        FRestart = true;
        return;
    }
    const bool exeOrDat = EndsWith(name, "exe") || EndsWith(name, "dat");
    const TSettings& s = client_.Settings;
    if (!exeOrDat && (Contains(name, s.ScannerSoftwareExtension) || Contains(name, s.ClickersOSExtension)))
        return;  // scanner software waits for the loader
    // Every program file gets a backup, whatever its name: the launcher restores a missing one from it.
    const bool backedUp = exeOrDat || program;
    // A file whose move failed keeps its signature beside it, so that the launcher installs the two together.
    // New shipped settings may name other files for a waiting envelope and its sent flag. These follow before
    // the settings take their place: a client that ends right after finds the envelope where they say, and one
    // that ends before leaves them in the update folder, for the launcher, which finds it there too. Where they
    // do not take their place after all, the envelope goes back.
    const bool settings = name == ShippedSettingsFileName;
    if (settings) client_.FollowShippedSettings(source);
    const bool installed = InstallFile(name, backedUp, program);
    if (settings && !installed) client_.FollowShippedSettings(client_.GetAppFilePath(ShippedSettingsFileName));
    if (installed && withSignature) InstallFile(signature, backedUp);
}

bool TUpdateRun::InstallFile(const std::string& name, bool withBackup, bool signedProgram) {
    const std::string source = WithSlash(client_.Internet.DownloadFolder()) + name;
    const std::string target = client_.GetAppPath() + name;
    const std::string backup = client_.GetBackupPath() + name + ".bak";
    if (withBackup && !MyMethods::CopyFileReplacing(source, backup))
        client_.Log("cp failded", fmt::sprintf("copy of file %s to %s failed", source, backup));
    // A program arrives from the cabinet without execute bits; once its signature passed, it may run, and it
    // gets them before its name appears: a crash right after the move must not leave it unable to start.
    const bool moved = MyMethods::MoveFileByCopy(
        source, target, signedProgram ? MyMethods::InstalledCopyMode(source) : platform::fs::CopyMode::SourceMode);
    if (!moved) client_.Log("mv failed", fmt::sprintf("move of file %s to %s failed", source, target));
    if (withBackup) AddToDeinstallList(backup);
    AddToDeinstallList(target);
    return moved;
}

// --- Scanner software --------------------------------------------------------------------------------------

void TUpdateRun::LoadScannerFile(const std::string& ScannerFileName) {
    UpdateWindowUi& window = W();
    const std::string path = WithSlash(client_.Internet.DownloadFolder()) + ScannerFileName;
    if (!platform::fs::FileExists(path)) {
        client_.Log("file exists failed", fmt::sprintf("can not find %s", ScannerFileName));
        Fail(fmt::sprintf("the scanner software %s did not arrive", ScannerFileName));
        return;
    }
    FLoadFailed = false;
    std::int32_t port = 0;
    if (!PortNumberOf(client_.Scanner.GetPort(), port)) {
        client_.Log("string to integer failded", "could not get port number");
    } else if (ScannerHoldsNoRecords()) {
        window.SetProgress(0);
        window.SetProgressEnabled(true);
        window.SetCancelEnabled(false);
        LoadScannerSoftware(path, port);
        window.SetProgressEnabled(false);
    }
    if (!platform::fs::DeleteFile(path))
        client_.Log("delete file failed", fmt::sprintf("could not delete %s", ScannerFileName));
    if (!FLoadRan || FLoadFailed) Fail(fmt::sprintf("the scanner software %s was not loaded", ScannerFileName));
}

// New software goes only into a scanner whose records are all read: the load may lose them, and the
// scanner is cleared after it.
bool TUpdateRun::ScannerHoldsNoRecords() {
    TScanner& scanner = client_.Scanner;
    int records = -1;
    std::string why;
    try {
        scanner.ComPort->Open();
        if (scanner.Cmd_Interrogate() && scanner.Cmd_UploadBarcodes()) records = scanner.GetBarcodes().Count();
        why = scanner.GetLastMessage();
        scanner.PowerDownAndClose();
    } catch (const std::exception& error) {
        scanner.ComPort->Close();
        why = error.what();
    }
    if (records == 0) return true;
    client_.Log("Scanner Update skipped",
                records < 0 ? "the records on the scanner could not be counted: " + why
                            : fmt::sprintf("the scanner holds %d records; the next send reads them first", records));
    return false;
}

void TUpdateRun::LoadScannerSoftware(const std::string& FileName, std::int32_t Port) {
    const std::string plugin = platform::TLoadDll::FindPlugin(client_.GetAppPath());
    if (plugin.empty()) {
        client_.Log("Update Window", fmt::sprintf("File: %sLoaddll.so not found.", client_.GetAppPath()));
        FLoadFailed = true;
        return;
    }
    platform::Clock& clock = platform::GetClock();
    const bool klicker = client_.Scanner.GetIsKlicker();
    try {
        // 2.
        FLoadDll = std::make_unique<platform::TLoadDll>(plugin);
        if (Port < std::numeric_limits<std::int16_t>::min() || Port > std::numeric_limits<std::int16_t>::max())
            throw platform::LoadDllError(fmt::sprintf("Comport: %d is no port number", Port));
        FLoadDll->SetComport(static_cast<std::int16_t>(Port));
        FLoadDll->SetIrDADevice(klicker ? platform::TIrDADevice::IRU1300Cradle : platform::TIrDADevice::FixedBdCradle);
        FLoadDll->SetFilename(FileName);
        FLoadDll->ProgressStatus = [this](platform::TLoadDll* sender, std::int16_t comport, std::int16_t percentage,
                                          std::int16_t status, const std::string& message) {
            LoadDllProgressStatus(sender, comport, percentage, status, message);
        };
        FVersionRead = true;
        // 3. A cradle terminal must tell its operating-system version before it takes new software.
        if (!klicker) {
            FLoadMode = 1;
            FVersionRead = false;
            FLoadDll->ShowSoftwareVersion();
            for (int i = 0; i < 100 && !FVersionRead; ++i) {
                clock.Sleep(100);
                ProcessMessages();
            }
            FLoadDll->StopLoad();
            clock.Sleep(100);
        }
        if (FVersionRead) {
            // 4.
            FLoadFinished = false;
            ShowScannerUpdateWarning();
            // The box let messages run: reports of the version read are handled as such.
            ProcessMessages();
            FLoadMode = 0;
            FLoadDll->StartLoad();
            FLoadRan = true;
            // Bounded, so that a loader that never reports its end cannot hold the client for ever. The
            // bound is on the clock: letting messages run takes time of its own.
            const std::int64_t started = clock.MonotonicMs();
            while (!FLoadFinished) {
                if (clock.MonotonicMs() - started >= LoadTimeLimitMs) {
                    client_.Log("LoadDll timeout",
                                fmt::sprintf("the load of %s did not end within %d minutes and was stopped", FileName,
                                             static_cast<int>(LoadTimeLimitMs / 60000)));
                    SetScannerUpdateResult(false);
                    break;
                }
                clock.Sleep(10);
                ProcessMessages();
            }
            FLoadDll->StopLoad();
            clock.Sleep(2000);
        } else {
            // 5.
            SetScannerUpdateResult(false);
        }
    } catch (const std::exception& error) {
        // 6.
        if (client_.HasUi())
            client_.Ui().ShowBox({BoxKind::Plain,
                                  Translate("Beim laden der neuen Scanner Software ist ein Fehler aufgetreten."), {},
                                  BoxButtons::Ok, false});
        client_.Log("LoadDll error", error.what());
        FLoadFailed = true;
    }
    // 7.
    FLoadDll.reset();
}

void TUpdateRun::LoadDllProgressStatus(platform::TLoadDll*, std::int16_t, std::int16_t Percentage,
                                       std::int16_t Status, const std::string&) {
    if (FLoadMode == 1) {
        ProcessMessages();
        if (Status == 1040) {
            FVersionRead = true;
        } else if (Status <= 200) {
            client_.Log("LoadDll OS Read Status Error", std::to_string(Status));
        }
        return;
    }
    W().SetProgress(std::clamp<int>(Percentage, 0, 100));
    ProcessMessages();
    if (Status < 2000) {
        FLoadFinished = true;
        if (Status <= 200) {
            SetScannerUpdateResult(false);
            client_.Log("LoadDll Download Status Error", std::to_string(Status));
        }
    }
}

void TUpdateRun::ShowScannerUpdateWarning() {
    const std::string text =
        client_.Scanner.GetIsKlicker()
            ? Translate("Die Software des Scanners wird nun aktualisiert.\n\rBitte trennen Sie den Scanner nicht vom "
                        "USB Anschluss bis der Vorgang beendet ist!")
            : Translate("Die Software des Scanners wird nun aktualisiert.\n\rBitte entfernen Sie den Scanner nicht "
                        "aus der Basisstation bis der Vorgang beendet ist!");
    if (client_.HasUi()) client_.Ui().ShowBox({BoxKind::Warning, text, {}, BoxButtons::Ok, true});
}

void TUpdateRun::SetScannerUpdateResult(bool Value) {
    client_.FUpdateScanner = Value;
    client_.UserValuesKnown.UpdateScanner = true;
    if (!Value) FLoadFailed = true;
}

void TUpdateRun::Refuse(const std::string& title, const std::string& text) {
    client_.Log(title, text);
    Fail(text);
}

void TUpdateRun::Fail(const std::string& what) {
    if (!FFailure.empty()) FFailure += "; ";
    FFailure += what;
}

}  // namespace client
