// The three settings files: the shipped file (read only), the user file (read at start, written at exit, and
// at once whenever the envelope's sent flag changes or an update names another user file), and the scanner
// parameter file.

#include "client/Settings.h"

#include <fmt/format.h>

#include <algorithm>

#include "client/Client.h"
#include "client/Messages.h"
#include "common/HouseholdFiles.h"
#include "common/MyMethods.h"
#include "common/RelativeName.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/Translation.h"

namespace client {

namespace {

constexpr const char* ContactSection = "CONTACT DALVEK";
constexpr const char* ProgramInitSection = "PROGRAM INIT";
constexpr const char* XmlHeaderSection = "XML HEADER";
constexpr const char* AppearanceSection = "APPEARANCE";
constexpr const char* ScannerSection = "SCANNER";
constexpr const char* VersionSection = "VERSION";
constexpr const char* ParameterSection = "Scanner Parameter";
using MyMethods::SentFlagKey;
constexpr int MaxDeletedMessages = 1000;

void Written(bool ok, const platform::IniFile& file) {
    if (!ok) throw TSettingsWriteError(file.LastError());
}

// The deleted message ids a user file holds. Every id is written back as a key of its own at exit, so the
// list is bounded: beyond the bound the newest ids are read (the list only grows at its end, and old ids
// belong to messages long over), and a count edited into the millions cannot keep the client from starting
// or ending. count: the number the file gives.
std::vector<std::string> DeletedIDsIn(const platform::IniSnapshot& file, int& count) {
    count = file.ReadInteger(ProgramInitSection, "Deleted Messages Count", 0);
    std::vector<std::string> ids;
    for (int i = std::max(0, count - MaxDeletedMessages); i < count; ++i)
        ids.push_back(file.ReadString(ProgramInitSection, "Deleted Message" + std::to_string(i), "-1"));
    return ids;
}

// Reads the names of files and folders of the shipped file, refusing those that would leave the program
// folder: each refusal is logged and the default used.
class NameReader {
public:
    NameReader(TClient& client, const platform::IniSnapshot& file) : client_(client), file_(file) {}

    // An empty value means "none" where allowEmpty is set (the pictures).
    std::string Read(const char* section, const char* key, const char* def, TNameKind kind, bool allowEmpty = false) {
        const std::string value = file_.ReadString(section, key, def);
        if (allowEmpty && value.empty()) return value;
        std::string name, reason;
        if (MakeRelativeName(value, kind, name, &reason)) return name;
        Refused(key, value, reason, def);
        std::string fallback;
        if (*def) MakeRelativeName(def, kind, fallback);
        return fallback;
    }

    // A ";"-separated list of file names; one bad name refuses the whole value.
    std::string ReadList(const char* section, const char* key, const char* def) {
        const std::string value = file_.ReadString(section, key, def);
        std::string list;
        std::size_t start = 0;
        while (start <= value.size()) {
            const std::size_t end = std::min(value.find(';', start), value.size());
            const std::string item = value.substr(start, end - start);
            if (!item.empty()) {
                std::string name, reason;
                if (!MakeRelativeName(item, TNameKind::File, name, &reason)) {
                    Refused(key, value, reason, def);
                    return def;
                }
                if (!list.empty()) list += ';';
                list += name;
            }
            start = end + 1;
        }
        return list;
    }

private:
    void Refused(const char* key, const std::string& value, const std::string& reason, const char* def) {
        client_.Log("Setting refused", fmt::format("\"{}\" in {} is \"{}\": {}; the default \"{}\" is used", key,
                                                   file_.FileName(), value, reason, def));
    }

    TClient& client_;
    const platform::IniSnapshot& file_;
};

}  // namespace

std::string ScannerIdSentForm(const std::string& stored) {
    return MyMethods::TranslateChars(stored, StoredScannerIdChars, SentScannerIdChars);
}

std::string ScannerIdStoredForm(const std::string& sent) {
    return MyMethods::TranslateChars(sent, SentScannerIdChars, StoredScannerIdChars);
}

std::string TClient::GetLogFilePath() const { return app_path_ + Settings.LogFileName; }
std::string TClient::GetStatsFilePath() const { return app_path_ + Settings.StatsFileName; }
std::string TClient::GetBackupPath() const { return app_path_ + Settings.BackupDirectory; }
std::string TClient::GetMainBitmapPath() const { return app_path_ + Settings.BitmapForMainForm; }
std::string TClient::GetMessageBitmapPath() const { return app_path_ + Settings.BitmapForMessageForm; }
std::string TClient::GetUpdateBitmapPath() const { return app_path_ + Settings.BitmapForUpdateForm; }
std::string TClient::GetParameterFilePath() const { return Settings.ParameterFilePath; }
void TClient::SetParameterFileName(const std::string& Name) { Settings.ParameterFilePath = app_path_ + Name; }

std::string TClient::GetStoredScannerID() const { return ScannerIdStoredForm(Internet.ScannerID()); }

void TClient::LoadSettings(bool WithUser) {
    // The start's load is where the run's knowledge of the user file begins.
    if (WithUser) UserValuesKnown = TUserValuesKnown{};
    // Read once: the start reads dozens of its values in a row.
    const platform::IniSnapshot dat(GetAppFilePath(ShippedSettingsFileName));
    NameReader names(*this, dat);
    TSettings& s = Settings;
    const auto text = [&](const char* section, const char* key, const char* def) {
        return dat.ReadString(section, key, def);
    };
    const auto flag = [&](const char* key, bool def) { return dat.ReadBool(AppearanceSection, key, def); };

    // --- "CONTACT DALVEK" ---
    Internet.SetBarcodesSendPage(text(ContactSection, "URL Barcodes to send", "/entry/parentreceive.asp"));
    Internet.SetOpenDiaryPage(text(ContactSection, "URL of Diary", "/entry/start_redir.asp"));
    Internet.SetOpenVareloPage(text(ContactSection, "URL of Varelo Diary", "/entry/redir_varel.asp"));
    Internet.SetOpenFAQPage(text(ContactSection, "URL of FAQ", "/faq/faq.html"));
    Internet.SetServer(text(ContactSection, "URL of the Dalvek Server", DefaultServer));
    Internet.SetUpdateListPage(text(ContactSection, "URL of the needed Filelist", "/client/client_filelist.asp"));
    Internet.SetMaintaincePage(text(ContactSection, "URL of maintaince window message", "/wartung.asp"));
    Internet.SetBrowser(text(ContactSection, "Browserstring", ""));
    UserValuesKnown.ShippedBrowser = Internet.Browser();
    s.HotlineAddress = text(ContactSection, "Hotline Address", DefaultHotlineAddress);
    s.DalvekHomepage = text(ContactSection, "Dalvek Homepage", DefaultHomepage);
    s.HotlinePhoneNumber = text(ContactSection, "Hotline Phone Number", DefaultHotlinePhone);
    s.DownloadAskLimit = dat.ReadInteger(ContactSection, "Download ask limit", 20480);

    // --- "PROGRAM INIT" ---
    s.UpdateDirectory = names.Read(ProgramInitSection, "Update Directory", "Update\\", TNameKind::Folder);
    Internet.SetDownloadFolder(app_path_ + s.UpdateDirectory);
    s.BackupDirectory = names.Read(ProgramInitSection, "Backup Directory", "Backup\\", TNameKind::Folder);
    s.LogFileName = names.Read(ProgramInitSection, "Name of Log file", "qelLog.txt", TNameKind::File);
    s.StatsFileName = names.Read(ProgramInitSection, "Name of Stats file", "qelStats.txt", TNameKind::File);
    Internet.SetResponseFileName(
        app_path_ + names.Read(ProgramInitSection, "Name of Server Response file", "qelResponse.txt", TNameKind::File));
    Internet.SetUpdateFileName(
        app_path_ + names.Read(ProgramInitSection, "Name of Update file", "qelUpdates.txt", TNameKind::File));
    Internet.SetDeinstallFileName(
        app_path_ + names.Read(ProgramInitSection, "Name of deinstall file", "qelUninstall.txt", TNameKind::File));
    TakeEnvelopeFiles(dat, !WithUser);
    s.BitmapForMainForm = names.Read(ProgramInitSection, "Bitmap for Main Form", "", TNameKind::File, true);
    s.BitmapForMessageForm = names.Read(ProgramInitSection, "Bitmap for Message Form", "", TNameKind::File, true);
    s.BitmapForUpdateForm = names.Read(ProgramInitSection, "Bitmap for Update Form", "", TNameKind::File, true);
    s.ScannerSoftwareExtension = text(ProgramInitSection, "Extension of the Scanner Software File", "S32");
    s.ClickersOSExtension = text(ProgramInitSection, "Extension of the clickers OS File", "hex");
    s.FilesInSupportMail = names.ReadList(ProgramInitSection, "The Files in the Support Mail", "qelLog.txt");
    Scanner.SetKlickerSerialPrefix(text(ProgramInitSection, "Klicker Serial Prefix", "P"));
    Scanner.SetKlickerIdentificator(text(ProgramInitSection, "Klicker Identificator", "LBBV"));
    SetKlickerUSBIdent(text(ProgramInitSection, "Klicker USB Ident", "USB Code Reader"));
    s.VareloPanelButton = dat.ReadBool(ProgramInitSection, "Varelo Panel Button", false);
    s.ParameterFileName =
        names.Read(ProgramInitSection, "Parameter File Name", "Scanner Parameter.ini", TNameKind::File);
    SetParameterFileName(s.ParameterFileName);
    s.TimedStatusbar = dat.ReadBool(ProgramInitSection, "Timed Statusbar", true);
    s.AlwaysScannerUpdate = dat.ReadBool(ProgramInitSection, "Always Scanner Update", false);
    s.OpenDiaryAfterSending = dat.ReadBool(ProgramInitSection, "Open Diary After Sending", false);
    s.NoScannerButtonDisable = dat.ReadBool(ProgramInitSection, "No Scanner Button Disable", true);
    s.NoScannerDialog = dat.ReadBool(ProgramInitSection, "No Scanner Dialog", false);

    // --- "XML HEADER" (handed to the scanner at the end) ---
    s.Software = text(XmlHeaderSection, "Software", "KPV_2");
    s.ConnectionType = text(XmlHeaderSection, "Connection type", "1");
    s.Device = text(XmlHeaderSection, "Device", "0");

    // --- "APPEARANCE" ---
    s.InfoActive = flag("Info Active", true);
    s.FAQActive = flag("FAQ Active", true);
    s.HelpMailActive = flag("Help Mail Active", true);
    s.ShowStatsActive = flag("Show Stats Active", true);
    s.ShowMessagesActive = flag("Show Messages Active", true);
    s.ChangeVolumeActive = flag("Change Volume Active", true);
    s.SendBarcodesActive = flag("Send Barcodes Active", true);
    s.OpenDiaryActive = flag("Open Diary Active", true);
    s.ConnectionMessageActive = flag("Connection Message Active", false);
    s.ShowFindScannerButton = flag("Show Find Scanner Button", true);
    s.FindScannerInHelpMenu = flag("Find Scanner in Help Menu", false);
    s.SoftwareUpdateInHelpMenu = flag("Software Update in Help Menu", false);
    s.ScannerUpdateInHelpMenu = flag("Scanner Update in Help Menu", false);
    s.SearchUpdatesWhileSending = flag("Search Updates while sending barcodes", true);
    s.ShowBarcodesSentNumber = flag("Show Barcodes sent Number", false);
    s.WriteSysInfosInMailBody = flag("Write SysInfos in helpdeskmail body", true);
    s.WriteSysInfosInMailAttachment = flag("Write SysInfos in helpdeskmail attchment", false);
    s.WriteMailBody = flag("Write helpdeskmail body", false);
    s.SendBarcodesButton = flag("Send Barcodes Button", true);
    s.EditBarcodesButton = flag("Edit Barcodes Button", true);
    s.AlternativeVareloPanelCaption = text(AppearanceSection, "Alternative Varelopanel Button Caption", "");
    s.AlternativeBarcodesReadCaption = text(AppearanceSection, "Alternative BarcodesRead Button Caption", "");
    s.AlternativeBarcodesEditCaption = text(AppearanceSection, "Alternative BarcodesEdit Button Caption", "");
    s.AlternativeScannerSearchCaption = text(AppearanceSection, "Alternative ScannerSearch Button Caption", "");

    if (HasUi()) {
        const std::pair<Control, const std::string*> captions[] = {
            {Control::btnVareloPanel, &s.AlternativeVareloPanelCaption},
            {Control::btnSendBarcodes, &s.AlternativeBarcodesReadCaption},
            {Control::btnOpenDiary, &s.AlternativeBarcodesEditCaption},
            {Control::btnFindScanner, &s.AlternativeScannerSearchCaption},
        };
        for (const auto& [button, caption] : captions)
            if (!caption->empty()) Ui().SetButtonCaption(button, platform::Translate(*caption));
    }

    if (WithUser) {
        const platform::IniSnapshot user(s.UserSettingsFile);
        Scanner.SetPort(user.ReadString(ScannerSection, "Scanner Port", "COM1"));
        // The scanner knows four levels; anything else in the file is no level.
        const int volume = user.ReadInteger(ScannerSection, "Scanner Volume", 0);
        Scanner.SetVolume(static_cast<std::uint8_t>(volume >= 0 && volume <= 3 ? volume : 0));
        Internet.SetScannerID(ScannerIdSentForm(user.ReadString(ScannerSection, "Scanner ID", "")));
        FUpdateScanner = user.ReadBool(ScannerSection, "Update scanner", true);
        FNewsOnStartup = user.ReadBool(ProgramInitSection, "News on Startup", true);
        const bool read = user.ReadError().empty();
        // The default says "sent", and a reading would then write a new envelope over one that waits, whose
        // records are no longer on the scanner. Only a flag that the file states speaks for the envelope: a
        // file that cannot be read says nothing of what it holds, and one without the flag (not there at all,
        // as after an update that named another user file and a client that ended before it wrote there)
        // nothing of an envelope that is there. Such an envelope counts as unsent, and the disk is not known to
        // say so: at worst an envelope that the server took goes out again.
        const std::optional<bool> stated = MyMethods::StatedSentFlag(user);
        bool sent = stated.value_or(true);
        std::string consequence;
        if (!stated && platform::fs::ExamineFile(Internet.XMLFileName()) != platform::fs::FileState::Absent) {
            consequence = "the envelope " + Internet.XMLFileName() + " counts as unsent";
            sent = false;
        }
        // A file without the flag, and no envelope: a restart reads the same default.
        sent_flag_on_disk_ = read && consequence.empty() ? std::optional<bool>(sent) : std::nullopt;
        if (!read) {
            Log("User settings not read", user.ReadError() + "; a save keeps the values this run does not learn" +
                                              (consequence.empty() ? "" : "; " + consequence));
        } else if (!consequence.empty()) {
            Log("Sent flag not found",
                s.UserSettingsFile + " states no \"" + std::string(SentFlagKey) + "\"; " + consequence);
        }
        Scanner.SetXMLFileSent(sent);
        s.FormTop = user.ReadInteger(AppearanceSection, "Form Top", 90);
        s.FormLeft = user.ReadInteger(AppearanceSection, "Form Left", 120);
        TUserValuesKnown& known = UserValuesKnown;
        known.PlacedLeft = s.FormLeft;
        known.PlacedTop = s.FormTop;
        if (HasUi()) {
            Ui().SetMainWindowPosition(s.FormLeft, s.FormTop);
            // The window may stand elsewhere than asked (kept on a screen): that is where it was put.
            Ui().GetMainWindowPosition(known.PlacedLeft, known.PlacedTop);
        }
        known.FileRead = read;
        user_settings_loaded_ = true;
    }

    Scanner.SetSoftware(s.Software);
    Scanner.SetConnectionType(s.ConnectionType);
    Scanner.SetDevice(s.Device);
}

void TClient::FollowShippedSettings(const std::string& path) { TakeEnvelopeFiles(platform::IniSnapshot(path), true); }

void TClient::TakeEnvelopeFiles(const platform::IniSnapshot& dat, bool afterUpdate) {
    NameReader names(*this, dat);
    const std::string envelopeBefore = Internet.XMLFileName();
    Internet.SetXMLFileName(
        app_path_ + names.Read(ProgramInitSection, "Name of XML file", "qelXMLFile.xml", TNameKind::File));
    const std::string iniDefault = std::string(ProductName) + ".ini";
    const std::string userFileBefore = Settings.UserSettingsFile;
    Settings.UserSettingsFile =
        app_path_ + names.Read(ProgramInitSection, "Name of Ini File", iniDefault.c_str(), TNameKind::File);
    // A user file of another name holds another sent flag, or none: what a restart would read is not known
    // until the flag is written there.
    if (Settings.UserSettingsFile != userFileBefore) sent_flag_on_disk_.reset();
    // Only a run that read the user settings at start has a flag, and an envelope, of its own.
    if (!afterUpdate || !user_settings_loaded_) return;

    // The envelope first: a restart that finds it under its new name but no flag beside it takes it for
    // unsent, whereas a flag of 0 beside no envelope would leave it where no run looks. A run that cannot
    // move it keeps the old name.
    if (Internet.XMLFileName() != envelopeBefore && !Scanner.GetXMLFileSent()) {
        const MyMethods::TEnvelopeMove move = MyMethods::MoveEnvelope(envelopeBefore, Internet.XMLFileName());
        if (move.Moved) {
            AddToDeinstallList(Internet.XMLFileName());
            const std::string note = Internet.XMLFileName() + MyMethods::UnclearedNoteEnding;
            if (platform::fs::FileExists(note)) AddToDeinstallList(note);
        } else if (!move.Error.empty()) {
            Internet.SetXMLFileName(envelopeBefore);
        }
        if (!move.Error.empty()) {
            Log("Envelope not moved", "the unsent envelope " + envelopeBefore +
                                          (move.Moved ? ", moved to " : " keeps its name, not ") +
                                          Internet.XMLFileName() + ": " + move.Error);
        }
    }
    // The run's flag goes to a user file of another name at once, not only at the next send or the exit, so
    // that a client that ends before them leaves a restart the flag it knew, rather than the file's old one
    // or none.
    if (Settings.UserSettingsFile != userFileBefore) SetXMLFileSent(Scanner.GetXMLFileSent());
}

void TClient::SaveUserSettings() {
    const std::string& path = Settings.UserSettingsFile;
    if (!platform::fs::FileExists(path)) AddToDeinstallList(path);
    platform::IniFile user(path);
    if (HasUi()) Ui().GetMainWindowPosition(Settings.FormLeft, Settings.FormTop);

    const auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
    std::vector<std::string> deleted = Messages ? Messages->DeletedIDs : std::vector<std::string>{};
    const TUserValuesKnown& known = UserValuesKnown;
    if (!known.DeletedIDsRead) {
        // The ids the file holds were never read: they stay, and those deleted in this run follow them.
        const platform::IniSnapshot file(path);
        if (!file.ReadError().empty()) throw TSettingsWriteError(file.ReadError());
        int count = 0;
        std::vector<std::string> merged = DeletedIDsIn(file, count);
        for (const std::string& id : deleted)
            if (std::find(merged.begin(), merged.end(), id) == merged.end()) merged.push_back(id);
        deleted = std::move(merged);
    }
    // After a read that failed, a value this run did not learn keeps what the file holds. The sent flag
    // always goes: it is what the run knows of the envelope.
    const bool all = known.FileRead;
    const bool scanner = all || known.Scanner;
    const bool moved = Settings.FormLeft != known.PlacedLeft || Settings.FormTop != known.PlacedTop;
    // One rewrite of the file for all keys: with a thousand deleted ids, a rewrite per key kept the exit
    // (and every hand-over to the launcher) waiting for seconds.
    std::vector<platform::IniEntry> entries;
    const auto put = [&entries](bool learned, const char* section, const std::string& key, std::string value) {
        if (learned) entries.push_back({section, key, std::move(value)});
    };
    put(scanner || known.Port, ScannerSection, "Scanner Port", Scanner.GetPort());
    put(scanner || known.Volume, ScannerSection, "Scanner Volume", std::to_string(Scanner.GetVolume()));
    put(scanner, ScannerSection, "Scanner ID", GetStoredScannerID());
    put(scanner || known.UpdateScanner, ScannerSection, "Update scanner", flag(FUpdateScanner));
    put(scanner, ScannerSection, "Scanner Software Version", Scanner.GetScannerSoftware());
    put(scanner, ScannerSection, "Scanner Operating System", Scanner.GetScannerOS());
    put(scanner, ScannerSection, "Is Klicker", flag(Scanner.GetIsKlicker()));
    put(true, VersionSection, "Dalvek Client", MyMethods::GetProgramVersion());
    put(all || known.NewsOnStartup, ProgramInitSection, "News on Startup", flag(FNewsOnStartup));
    put(true, ProgramInitSection, SentFlagKey, flag(Scanner.GetXMLFileSent()));
    put(true, ProgramInitSection, "Deleted Messages Count", std::to_string(deleted.size()));
    put(all || Internet.Browser() != known.ShippedBrowser, ContactSection, "Browserstring", Internet.Browser());
    put(all || moved, AppearanceSection, "Form Top", std::to_string(Settings.FormTop));
    put(all || moved, AppearanceSection, "Form Left", std::to_string(Settings.FormLeft));
    for (std::size_t i = 0; i < deleted.size(); ++i)
        put(true, ProgramInitSection, "Deleted Message" + std::to_string(i), deleted[i]);
    // A save that fails may have ended before or after the flag's key.
    const bool written = user.WriteStrings(entries);
    sent_flag_on_disk_ = written ? std::optional<bool>(Scanner.GetXMLFileSent()) : std::nullopt;
    Written(written, user);
}

bool TClient::SetXMLFileSent(bool Sent) {
    const std::string& path = Settings.UserSettingsFile;
    bool saved = false;
    if (!path.empty()) {
        if (!platform::fs::FileExists(path)) AddToDeinstallList(path);
        platform::IniFile user(path);
        saved = user.WriteBool(ProgramInitSection, SentFlagKey, Sent);
        if (saved)
            sent_flag_on_disk_ = Sent;
        else
            Log("Sent flag not saved", user.LastError());
    }
    // An unsent envelope counts as such only once the disk says so: records in it may then leave the
    // scanner, and a restart must find the envelope unsent. "Sent" holds in memory even when it could not be
    // saved, so that an envelope the server accepted is not posted again by this client.
    if (saved || Sent) Scanner.SetXMLFileSent(Sent);
    return saved;
}

void TClient::LoadDeletedMessages() {
    if (!Messages) return;
    // Read once: up to a thousand ids are read in a row.
    const platform::IniSnapshot user(Settings.UserSettingsFile);
    int count = 0;
    for (std::string& id : DeletedIDsIn(user, count)) Messages->DeletedIDs.push_back(std::move(id));
    if (count > MaxDeletedMessages)
        Log("Deleted messages cut", "\"Deleted Messages Count\" in " + user.FileName() + " is " + std::to_string(count) +
                                        "; the last " + std::to_string(MaxDeletedMessages) + " are read");
    UserValuesKnown.DeletedIDsRead = user.ReadError().empty();
}

void TClient::LoadScannerParameters(TParameter& Params) {
    Params.clear();
    const std::string& path = GetParameterFilePath();
    if (path.empty() || !platform::fs::FileExists(path)) return;
    const platform::IniFile file(path);
    for (const std::string& key : file.ReadSection(ParameterSection)) {
        int number = 0, value = 0;
        if (!platform::IniFile::TryParseInteger(key, number)) continue;
        if (!platform::IniFile::TryParseInteger(file.ReadString(ParameterSection, key, ""), value)) continue;
        Params.push_back({number, value});
    }
}

}  // namespace client
