#include "launcher/Launcher.h"

#include <fmt/printf.h>

#include <algorithm>
#include <sstream>
#include <string_view>
#include <utility>

#include "common/MyMethods.h"
#include "common/ProgramFiles.h"
#include "common/RelativeName.h"
#include "platform/Clock.h"
#include "platform/CodeSignature.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/NamedMutex.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "platform/Translation.h"

namespace launcher {

namespace {

constexpr const char* ProgramInit = "PROGRAM INIT";
constexpr const char* LauncherInfo = "LAUNCHER INFO";
const std::string SignatureSuffix = ".p7s";

bool IsSignatureName(const std::string& name) {
    return name.size() > SignatureSuffix.size() &&
           name.compare(name.size() - SignatureSuffix.size(), SignatureSuffix.size(), SignatureSuffix) == 0;
}

}  // namespace

TLauncher::TLauncher(LauncherUi& ui, std::string programFolder, TClientWait wait)
    : FUi(ui), FAppPath(std::move(programFolder)), FWait(wait) {
    if (!FAppPath.empty() && FAppPath.back() != '/') FAppPath += '/';
    LogFile.SetSizeLimit(platform::LogFile::DefaultSizeLimit);
}

void TLauncher::FormCreate() {
    try {
        // 1. The lists start empty.
        NeededFiles.clear();
        MissingFiles.clear();
        // 2.
        ReadSettings();
        // 3. From here on an exception is only logged. A log that is there but could not be read back would be
        // replaced by this run's records alone: they stay in memory, and the file keeps the client's records.
        const std::string logNotRead = LogFile.LastError();
        LogFile.SetAutoSave(logNotRead.empty());
        FLoggerInstalled = true;
        if (!logNotRead.empty()) Log(logNotRead);
        if (FWait == TClientWait::TimedOut) {
            Log(fmt::sprintf(platform::_("Der %s hat sich nach %d Sekunden noch nicht beendet; der Start geht "
                                         "trotzdem weiter."),
                             ProductName, ClientEndingWaitLimitMs / 1000));
        }
        for (const std::string& note : FSettingsNotes) Log(note);
        FSettingsNotes.clear();
        // 4.
        if (!LanguageFile.empty() && platform::fs::FileExists(GetLanguageFilePath())) {
            std::string error;
            if (!platform::BindCatalogue(GetLanguageFilePath(), &error)) Log(error);
        }
        FUi.TranslateForm();
        // Told once the catalogue is bound: mostly a folder for the locks that cannot be used, and the log says
        // which and why, in the user's language.
        if (FWait == TClientWait::Failed) {
            Log(fmt::sprintf(platform::_("Das Ende des %s konnte nicht abgewartet werden."), ProductName));
            std::string reason;
            if (platform::RuntimeFolder(&reason).empty() && !reason.empty()) Log(reason);
        }
        for (const platform::InstanceNote& note : InstanceNotes) Log(note.Text());
        // 5.
        FUi.ShowStatus(fmt::sprintf(platform::_("%s wird gestartet"), ProductName));
        // 6.-8.
        ReadSignedVersions();
        RestoreMissingFiles();
        InstallUpdates();
        WriteSignedVersions();
        if (!Failed) StartClient();
    } catch (const std::exception& error) {
        if (!FLoggerInstalled) {
            FUi.Terminate();
            throw;
        }
        AppException("TfqelLancher", error);
    }
    // 9.
    FUi.Terminate();
}

void TLauncher::LogStartTurnedAway(const std::vector<platform::InstanceNote>& notes) {
    try {
        ReadSettings();
        // Only a log that is there, and was read back, takes the record: the client enters a new log in the
        // deinstall list when it makes it, and a rewrite of one not read would lose its records.
        if (!LogFile.ReadBack()) return;
        if (!LanguageFile.empty()) platform::BindCatalogue(GetLanguageFilePath());
        Log(platform::NotesText(notes));
        LogFile.Save();
    } catch (const std::exception&) {
        // A start that ends anyway: the record is not worth a crash.
    }
}

void TLauncher::FormDestroy() {
    NeededFiles.clear();
    MissingFiles.clear();
}

void TLauncher::ReadSettings() {
    // The file is read once here, not once for each value.
    const platform::IniSnapshot ini(FAppPath + ShippedSettingsFile);
    const std::string file = ShippedSettingsFile;
    // A value that would reach outside the program folder is refused and its default used; the note is
    // logged once the log is set up.
    auto refuse = [this, &file](const std::string& key, const std::string& value, const std::string& used) {
        FSettingsNotes.push_back(fmt::sprintf(
            platform::_(platform::Ansi("Der Wert \"%s\" von \"%s\" in %s ist kein Name im Programmordner; es gilt "
                                       "\"%s\".")),
            value, key, file, used));
    };
    // A name from the file, in the form that is joined to the program folder; def when it is refused.
    auto name = [&](const char* section, const char* key, const char* def, TNameKind kind) {
        const std::string value = ini.ReadString(section, key, def);
        std::string result;
        if (MakeRelativeName(value, kind, result)) return result;
        refuse(key, value, def);
        if (*def) MakeRelativeName(def, kind, result);
        return *def ? result : std::string();
    };

    UpdateDirectory = name(ProgramInit, "Update Directory", DefaultUpdateDirectory, TNameKind::Folder);
    BackupDirectory = name(ProgramInit, "Backup Directory", DefaultBackupDirectory, TNameKind::Folder);
    ClientExeName = ini.ReadString(ProgramInit, "Name of the .exe file", DefaultClientExeName);
    if (!platform::IsPlainFileName(ClientExeName)) {
        refuse("Name of the .exe file", ClientExeName, DefaultClientExeName);
        ClientExeName = DefaultClientExeName;
    }
    // A client signed before statements existed states no version: the launcher's signature tells it then.
    FClientPublisher.emplace(FAppPath + ClientExeName, FAppPath + LauncherExeName);
    FLauncherPublisher.emplace(FAppPath + LauncherExeName);

    const std::string logName = name(ProgramInit, "Name of Log file", DefaultLogFileName, TNameKind::File);
    LogFile.SetFileName(FAppPath + logName);
    FHousehold = MyMethods::ReadHouseholdFiles(ini);
    // Shipped settings in the update folder may give the household's files other names, to which a waiting
    // envelope then moves: those are the household's too.
    FArrivingHousehold.reset();
    const std::string arriving = GetUpdatePath() + ShippedSettingsFile;
    if (platform::fs::FileExists(arriving))
        FArrivingHousehold = MyMethods::ReadHouseholdFiles(platform::IniSnapshot(arriving));

    // Built from a name that passed the plain-name rule, which admits no list separator: the default, and so
    // the fallback of a refused value, holds plain names only.
    const std::string neededDefault = ClientExeName + ";" + ShippedSettingsFile;
    const std::string needed = ini.ReadString(LauncherInfo, "Needed Files", neededDefault);
    auto split = [](const std::string& value) {
        std::vector<std::string> names;
        // Field n of the value; the first empty field ends the list.
        for (int n = 1;; ++n) {
            std::string name = MyMethods::GetDelimitedField(value, ";", n);
            if (name.empty()) break;
            names.push_back(std::move(name));
        }
        return names;
    };
    NeededFiles = split(needed);
    if (!std::all_of(NeededFiles.begin(), NeededFiles.end(), platform::IsPlainFileName)) {
        refuse("Needed Files", needed, neededDefault);
        NeededFiles = split(neededDefault);
    }

    // No catalogue is the default: an empty value is no refusal.
    if (!ini.ReadString(LauncherInfo, "Name of Language file", "").empty()) {
        LanguageFile = name(LauncherInfo, "Name of Language file", "", TNameKind::File);
    }
    if (!LanguageFile.empty() && !platform::fs::FileExists(GetLanguageFilePath())) LanguageFile.clear();
}

int TLauncher::CountMissingFiles(const std::string& folder, bool addToList) {
    int missing = 0;
    for (const std::string& name : NeededFiles) {
        if (platform::fs::FileExists(folder + name)) continue;
        ++missing;
        if (addToList) MissingFiles.push_back(name);
    }
    return missing;
}

void TLauncher::DoCopyFile(const std::string& source, const std::string& dest) {
    MyMethods::CopyFileReplacing(source, dest);
}

bool TLauncher::MoveFileRetry(const std::string& source, const std::string& dest, platform::fs::CopyMode mode) {
    if (MyMethods::MoveFileByCopy(source, dest, mode)) return true;
    platform::GetClock().Sleep(MoveRetryPauseMs);
    return MyMethods::MoveFileByCopy(source, dest, mode);
}

void TLauncher::AppException(const std::string& senderClass, const std::exception& error) {
    LogFile.Add(senderClass, error.what());
}

void TLauncher::Log(const std::string& description) { LogFile.Add("Launcher", description); }

// 6. Restore the needed files that are missing: from the backup copies first, else from the update folder
// (keeping a backup copy of the new file). A signature file travels with its file.
void TLauncher::RestoreMissingFiles() {
    NoteInstalledVersions();
    if (CountMissingFiles(GetAppPath(), true) == 0) return;
    for (const std::string& name : MissingFiles) {
        const std::string backup = GetBackupPath() + name + ".bak";
        const std::string update = GetUpdatePath() + name;
        // A backup copy that is refused (a run that ended while it made the copies leaves one without its
        // signature) gives way to the update folder's file.
        if (platform::fs::FileExists(backup) && RestoreFromBackup(name)) continue;
        if (platform::fs::FileExists(update) && !IsRefusedName(name) && MayInstall(name)) {
            DoCopyFile(update, backup);
            const std::string signature = update + SignatureSuffix;
            if (platform::fs::FileExists(signature)) {
                DoCopyFile(signature, GetBackupPath() + name + SignatureSuffix + ".bak");
            }
            MoveWithSignature(name);
        }
    }
    if (CountMissingFiles(GetAppPath(), false) > 0) {
        Failed = true;
        FUi.ShowWarning(fmt::sprintf(
            platform::_(platform::Ansi(
                "Benötigte Dateien konnten nicht gefunden werden. Bitte installieren Sie den %s neu")),
            ProductName));
    }
}

// A backup copy comes back only as it was installed: a program file together with its backed-up signature
// by the publisher, made for its name. Both are checked before anything is copied; a refused file stays
// missing, so that the recount warns as for any file that cannot be restored.
bool TLauncher::RestoreFromBackup(const std::string& name) {
    const std::string backup = GetBackupPath() + name + ".bak";
    const std::string signatureBackup = GetBackupPath() + name + SignatureSuffix + ".bak";
    const bool program = MyMethods::IsProgramFileAs(backup, name, GetAppPath());
    if (program) {
        std::string error, version;
        // Judged against what is installed: a restored client does not vouch for itself. Nor does it come
        // back older than the version whose signature it left, or than the newest seen signed for its name.
        const platform::codesign::Expectation expected{.Name = name,
                                                       .SignatureFile = signatureBackup,
                                                       .Replaces = GetAppPath() + name,
                                                       .AtLeast = SignedVersion(name)};
        if (!platform::codesign::IsSignedLike(backup, Reference(), expected, &error, &version)) {
            Log(fmt::sprintf(platform::_(platform::Ansi("Die Sicherungskopie von %s ist nicht gültig signiert und "
                                                        "wird nicht wiederhergestellt (%s).")),
                             name, error));
            return false;
        }
        NoteSignedVersion(name, version);
    }
    if (platform::fs::FileExists(signatureBackup)) DoCopyFile(signatureBackup, GetAppPath() + name + SignatureSuffix);
    // Backup copies are made of files as they arrived, without execute bits: a checked program gets them on
    // the temporary file, so that a launcher that dies right after the copy leaves one that still starts.
    PutInPlace(name, backup, [&] {
        return MyMethods::CopyFileReplacing(
            backup, GetAppPath() + name,
            program ? MyMethods::InstalledCopyMode(backup) : platform::fs::CopyMode::SourceMode);
    });
    return true;
}

// Shipped settings may give the envelope another name: a waiting envelope follows before they take their
// place, so that a launcher that ends between the two leaves it where the next run looks, and goes back where
// they do not take it after all.
bool TLauncher::PutInPlace(const std::string& name, const std::string& from, const std::function<bool()>& put) {
    if (name != ShippedSettingsFile) return put();
    FollowEnvelopeName(from);
    if (put()) return true;
    FollowEnvelopeName(GetAppPath() + name);
    return false;
}

// 7. Install every file of the update folder; sub-folders stay where they are. A signature file moves right
// after the file it signs and never on its own.
void TLauncher::InstallUpdates() {
    MyMethods::TStrings names;
    MyMethods::ListFolder(GetUpdatePath(), names, "*.*", true, true, false);
    for (const std::string& name : names) {
        if (!IsSignatureName(name)) continue;
        const std::string file = name.substr(0, name.size() - SignatureSuffix.size());
        if (std::find(names.begin(), names.end(), file) == names.end()) InstallLoneSignature(name);
    }
    for (const std::string& name : names) {
        if (IsSignatureName(name) || IsRefusedName(name) || !MayInstall(name)) continue;
        if (!MoveWithSignature(name)) {
            Log(fmt::sprintf(platform::_("Die Datei %s konnte nicht verschoben werden."), name));
        }
    }
}

// A signature whose file is not in the update folder. An earlier run that ended between the two moves left
// the signature of the file it had installed: it follows when it signs that file, for its name, and is not
// older than the installed file's own signature. Any other is refused and deleted, so that it is not met
// again at every start.
void TLauncher::InstallLoneSignature(const std::string& signature) {
    const std::string name = signature.substr(0, signature.size() - SignatureSuffix.size());
    const std::string installed = GetAppPath() + name;
    std::string error, version;
    const platform::codesign::Expectation expected{
        .SignatureFile = GetUpdatePath() + signature, .Replaces = installed, .AtLeast = SignedVersion(name)};
    if (platform::codesign::IsSignedLike(installed, Reference(), expected, &error, &version)) {
        NoteSignedVersion(name, version);
        if (!MoveFileRetry(GetUpdatePath() + signature, GetAppPath() + signature)) {
            Log(fmt::sprintf(platform::_("Die Datei %s konnte nicht verschoben werden."), signature));
        }
        return;
    }
    Log(fmt::sprintf(platform::_(platform::Ansi("Die Signatur %s gehört zu keiner Datei im Update-Ordner und wird "
                                                "gelöscht (%s).")),
                     signature, error));
    platform::fs::DeleteFile(GetUpdatePath() + signature);
}

bool TLauncher::MoveWithSignature(const std::string& name) {
    // Only what passed MayInstall comes here, and a program among it has passed its signature check. A
    // program unpacked from a cabinet arrives without execute bits; it gets them before its name appears, so
    // that a launcher that dies right after the move leaves one that still starts.
    const std::string source = GetUpdatePath() + name;
    if (!PutInPlace(name, source,
                    [&] { return MoveFileRetry(source, GetAppPath() + name, MyMethods::InstalledCopyMode(source)); }))
        return false;
    const std::string signature = name + SignatureSuffix;
    if (!platform::fs::FileExists(GetUpdatePath() + signature)) return true;
    return MoveFileRetry(GetUpdatePath() + signature, GetAppPath() + signature);
}

// Shipped settings that name another envelope file: an envelope that may wait unsent moves to that name, as
// the client moves it when it installs them itself, so that the client finds it there and sends it. One that
// the user settings file states as sent stays where it is.
void TLauncher::FollowEnvelopeName(const std::string& shippedSettings) {
    const MyMethods::THouseholdFiles named = MyMethods::ReadHouseholdFiles(platform::IniSnapshot(shippedSettings));
    if (named.Envelope == FHousehold.Envelope) return;
    if (MyMethods::StatedSentFlag(platform::IniSnapshot(FAppPath + FHousehold.UserSettings)).value_or(false)) return;
    const MyMethods::TEnvelopeMove move =
        MyMethods::MoveEnvelope(FAppPath + FHousehold.Envelope, FAppPath + named.Envelope);
    if (!move.Error.empty()) {
        Log(fmt::sprintf(platform::_(platform::Ansi("Der Umschlag %s konnte nicht unter seinen neuen Namen %s gelegt "
                                                    "werden (%s).")),
                         FHousehold.Envelope, named.Envelope, move.Error));
    }
    if (move.Moved) FHousehold.Envelope = named.Envelope;
}

const platform::codesign::Publisher& TLauncher::Reference() {
    return FClientPublisher->Verified() ? *FClientPublisher : *FLauncherPublisher;
}

const platform::codesign::Publisher& TLauncher::Namer() {
    return FClientPublisher->Named() ? *FClientPublisher : Reference();
}

bool TLauncher::IsRefusedName(const std::string& name) {
    std::string why;
    if (MyMethods::IsHouseholdFile(FHousehold, name) ||
        (FArrivingHousehold && MyMethods::IsHouseholdFile(*FArrivingHousehold, name))) {
        why = platform::_("Die Datei %s ist eine Datei des Haushalts und wird nicht installiert.");
    } else if (MyMethods::IsRunTimeFile(GetAppPath(), ClientExeName, name)) {
        why = platform::_(platform::Ansi("Die Datei %s legen die Programme selbst an, während sie laufen; sie wird "
                                         "nicht installiert."));
    } else if (MyMethods::IsCabinetName(name)) {
        why = platform::_("Die Datei %s ist ein Cabinet-Archiv und wird nicht installiert.");
    } else {
        return false;
    }
    if (FRefused.insert(name).second) Log(fmt::sprintf(why, name));
    return true;
}

bool TLauncher::MayInstall(const std::string& name) {
    std::string error, version;
    // Made for this name, and never older than the installed file it replaces, or than the newest version
    // seen signed for its name (the installed one may be gone).
    const platform::codesign::Expectation expected{.Replaces = GetAppPath() + name, .AtLeast = SignedVersion(name)};
    const std::string source = GetUpdatePath() + name;
    const bool program = MyMethods::IsProgramFile(GetUpdatePath(), name, GetAppPath());
    if (!program) {
        // Data needs no signature; one beside it goes in only as the publisher's for that file.
        const std::string signature = source + SignatureSuffix;
        if (platform::fs::FileExists(signature) &&
            !platform::codesign::IsSignedLike(source, Reference(), expected, &error)) {
            Log(fmt::sprintf(platform::_(platform::Ansi("Die Signatur %s ist keine des Herausgebers für %s und wird "
                                                        "gelöscht (%s).")),
                             name + SignatureSuffix, name, error));
            platform::fs::DeleteFile(signature);
        }
        return true;
    }
    if (platform::codesign::IsSignedLike(source, Reference(), expected, &error, &version)) {
        NoteSignedVersion(name, version);
        return true;
    }
    // The restore and the install may both meet the file: one record is enough.
    if (!FRefused.insert(name).second) return false;
    Log(fmt::sprintf(platform::_(platform::Ansi("Die Datei %s ist nicht gültig signiert und wird nicht installiert "
                                                "(%s).")),
                     name, error));
    return false;
}

// What the publisher signed of the needed files that are there: should one go missing with its signature, no
// older copy takes its place. The signatures tell it; the files are not read, so that a start with nothing to
// install reads no program whole.
void TLauncher::NoteInstalledVersions() {
    for (const std::string& name : NeededFiles) {
        const std::string path = GetAppPath() + name;
        if (!platform::fs::FileExists(path) || !platform::fs::FileExists(platform::codesign::SignatureFileOf(path)))
            continue;
        NoteSignedVersion(name, platform::codesign::SignedVersionOf(path, Namer()));
    }
}

// The record holds one line a name: the name, a tab and the newest version seen signed for it. Lines that
// are not of that form are passed over.
void TLauncher::ReadSignedVersions() {
    FSignedVersions.clear();
    FSignedVersionsChanged = false;
    FSignedVersionsKept = false;
    const std::string path = GetAppPath() + MyMethods::SignedVersionsFileName;
    std::string text, error;
    const platform::fs::FileState state = platform::fs::ExamineFile(path, &error);
    if (state == platform::fs::FileState::Absent) return;
    if (state == platform::fs::FileState::Unknown || !platform::fs::ReadFile(path, text, &error)) {
        // Kept as it is: a record written from this run alone would forget what the unread one knows.
        FSignedVersionsKept = true;
        Log(fmt::sprintf(platform::_(platform::Ansi("Die Liste der signierten Versionen %s konnte nicht gelesen "
                                                    "werden (%s).")),
                         path, error));
        return;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string name = line.substr(0, tab), version = line.substr(tab + 1);
        if (platform::IsPlainFileName(name) && platform::codesign::IsVersion(version)) NoteSignedVersion(name, version);
    }
    FSignedVersionsChanged = false;
}

void TLauncher::WriteSignedVersions() {
    if (!FSignedVersionsChanged || FSignedVersionsKept) return;
    std::string text;
    for (const auto& [name, version] : FSignedVersions) text += name + "\t" + version + "\n";
    const std::string path = GetAppPath() + MyMethods::SignedVersionsFileName;
    std::string error;
    if (!platform::fs::WriteFileAtomic(path, text, true, &error)) {
        Log(fmt::sprintf(platform::_(platform::Ansi("Die Liste der signierten Versionen %s konnte nicht geschrieben "
                                                    "werden (%s).")),
                         path, error));
    }
    FSignedVersionsChanged = false;
}

void TLauncher::NoteSignedVersion(const std::string& name, const std::string& version) {
    if (!platform::codesign::IsVersion(version)) return;
    auto [entry, added] = FSignedVersions.emplace(name, version);
    if (!added && platform::codesign::CompareVersions(version, entry->second) <= 0) return;
    entry->second = version;
    FSignedVersionsChanged = true;
}

// The newest version seen signed for name or a name that differs from it in letter case alone, as the
// signature check counts the installed files; empty when there is none.
std::string TLauncher::SignedVersion(const std::string& name) const {
    std::string newest;
    for (const auto& [seen, version] : FSignedVersions) {
        if (platform::SameTextIgnoringCase(seen, name) &&
            (newest.empty() || platform::codesign::CompareVersions(version, newest) > 0))
            newest = version;
    }
    return newest;
}

// 8. The client gets the catalogue's path (or the program folder when there is none) as its one argument.
void TLauncher::StartClient() {
    std::string error;
    if (!StartProgram(GetAppPath() + ClientExeName, {GetLanguageFilePath()}, GetAppPath(), &error)) {
        Log(error);
    }
}

}  // namespace launcher
