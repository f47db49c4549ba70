#include "client/Client.h"

#include <fmt/printf.h>

#include "client/Messages.h"
#include "common/DeinstallList.h"
#include "common/MyMethods.h"
#include "platform/Text.h"
#include "platform/Translation.h"

namespace client {

using platform::Ansi;
using platform::Translate;

void TStatusTexts::Load() {
    Ready = fmt::sprintf(Translate("%s ist bereit"), ProductName);
    ScannerFound = Translate("Der Scanner wurde gefunden");
    SearchingScanner = Translate("Suche nach dem Scanner...");
    ScannerNotFound = Translate("Scanner konnte nicht gefunden werden");
    ChangingVolume = Translate(Ansi("Die Lautstärkeneinstellung des Scanners wird geändert..."));
    VolumeChanged = Translate(Ansi("Die Lautstärke wurde erfolgreich geändert"));
    VolumeNotChanged = Translate(Ansi("Die Lautstärke konnte nicht geädert werden"));
    SearchingUpdates = Translate("Es wird nach neuen Dateien gesucht");
    ReadingBarcodes = Translate("Barcodes werden eingelesen...");
    SendingBarcodes = Translate("Die Barcodes werden an die Dalvek geschickt");
    ServerNotReached = Translate("Der Dalvek Server konnte nicht erreicht werden");
    NoBarcodesRead = Translate("Es konnten keine Barcodes vom Scanner gelesen werden");
    NewsOnStartupOn = Translate("Es werden nun Nachrichten beim Programmstart angezeigt");
    NewsOnStartupOff = Translate("Es werden keine Nachrichten beim Programmstart angezeigt");
    NoConnection = Translate("Es konnte keine Internetverbindung hergestellt werden.");
}

TClient::TClient(std::string programFolder)
    : app_path_(programFolder.empty() ? MyMethods::GetProgramFolder(true) : std::move(programFolder)) {}

TClient::~TClient() = default;

// --- Placeholders that the client shell's work replaces --------------------------------------------------------
std::string TClient::GetLogFilePath() const { return app_path_ + Settings.LogFileName; }
std::string TClient::GetStatsFilePath() const { return app_path_ + Settings.StatsFileName; }
std::string TClient::GetBackupPath() const { return app_path_ + Settings.BackupDirectory; }
std::string TClient::GetMainBitmapPath() const { return app_path_ + Settings.BitmapForMainForm; }
std::string TClient::GetMessageBitmapPath() const { return app_path_ + Settings.BitmapForMessageForm; }
std::string TClient::GetUpdateBitmapPath() const { return app_path_ + Settings.BitmapForUpdateForm; }
std::string TClient::GetParameterFilePath() const { return app_path_ + Settings.ParameterFileName; }
void TClient::LoadSettings(bool) {}
void TClient::SaveUserSettings() {}
void TClient::LoadDeletedMessages() {}
void TClient::LoadScannerParameters(TParameter& Params) { Params.clear(); }
std::string TClient::GetStoredScannerID() const { return Internet.ScannerID(); }
void TClient::SetXMLFileSent(bool Sent) { Scanner.SetXMLFileSent(Sent); }
void TClient::InitLogFiles() {}
void TClient::UpdateMenuStates() {}
void TClient::ApplyAppearance() {}
void TClient::HandOverToLauncher() {}
// ---------------------------------------------------------------------------------------------------------------

void TClient::Log(const std::string& title, const std::string& description) { lfLogFile.Add(title, description); }

void TClient::AddToDeinstallList(const std::string& path) { ::AddToDeinstallList(Internet.DeinstallFileName(), path); }

void TClient::AppException(const std::exception& error, const std::string& senderClass) {
    Log(std::string("Exception in ") + senderClass, error.what());
}

bool TClient::TryBeginCommand() {
    if (!windows_ready_ || command_running_) return false;
    command_running_ = true;
    return true;
}

void TClient::EndCommand() { command_running_ = false; }

void TClient::ShowPort(const std::string& PortName) {
    if (HasUi()) Ui().SetPanelText(3, Translate("Port: ") + PortName);
}

void TClient::ShowWarning(const std::string& Text) {
    if (HasUi()) Ui().ShowBox({BoxKind::Warning, Text, {}, BoxButtons::Ok, true});
}

}  // namespace client
