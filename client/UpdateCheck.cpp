#include "client/UpdateCheck.h"

#include <fmt/printf.h>

#include "client/Client.h"
#include "common/MyMethods.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "platform/Translation.h"
#include "scanner/Crc.h"

namespace client {

using platform::Ansi;
using platform::Translate;

namespace {

// The extension from the name's last "." on, the dot included; empty without a dot.
std::string ExtensionOf(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Lower case of the letters A to Z only, as the version comparison takes it.
std::string LowerAToZ(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// However the check ends, the update window goes and the main window comes back.
class CheckCleanup {
public:
    explicit CheckCleanup(TClient& client) : client_(client) {}
    ~CheckCleanup() {
        if (client_.UpdateRun.HasWindow() && client_.UpdateRun.Window().IsWindowVisible())
            client_.UpdateRun.Window().HideWindow();
        client_.Ui().SetMainWindowEnabled(true);
        client_.Ui().BringMainWindowToFront();
    }
    CheckCleanup(const CheckCleanup&) = delete;
    CheckCleanup& operator=(const CheckCleanup&) = delete;

private:
    TClient& client_;
};

}  // namespace

bool TUpdateCheck::IsScannerSoftwareFile(const std::string& Name) const {
    const std::string extension = ExtensionOf(Name);
    return extension == "." + client_.Settings.ScannerSoftwareExtension ||
           extension == "." + client_.Settings.ClickersOSExtension;
}

bool TUpdateCheck::ScannerSoftwareNeeded(const std::string& Name) const {
    // 1.
    if (!client_.Settings.AlwaysScannerUpdate && !client_.FUpdateScanner) return false;
    // Only a scanner found in this run says which software it runs; without its version (none, or only
    // the blanks of an empty field) every file would look new.
    const std::string running = client_.Scanner.GetScannerSoftware();
    if (!client_.FScannerFound || running.find_first_not_of(std::string(" \0", 2)) == std::string::npos) return false;
    // 2.
    const std::string extension = ExtensionOf(Name);
    const bool klicker = client_.Scanner.GetIsKlicker();
    const bool fits = (extension == "." + client_.Settings.ScannerSoftwareExtension && !klicker) ||
                      (extension == "." + client_.Settings.ClickersOSExtension && klicker);
    if (!fits) return false;
    // 3.
    return LowerAToZ(MyMethods::GetDelimitedField(Name, ".", 1)) != LowerAToZ(running);
}

std::string TUpdateCheck::SizeText(std::int32_t Size) {
    if (Size <= 1024) return fmt::sprintf("%d Byte", Size);
    if (Size <= 1048576) return fmt::sprintf("%d kB", Size / 1024);
    return fmt::sprintf("%d MB", Size / 1048576);
}

BoxResult TUpdateCheck::AskForDownload(std::int32_t Size) {
    const std::string text =
        fmt::sprintf(Translate(Ansi("Es sind aktualisierte Dateien auf dem Dalvek Server vorhanden (Größe: etwa "
                                    "%s).\n\r Sollen diese nun heruntergeladen werden ?")),
                     SizeText(Size));
    return client_.Ui().ShowBox({BoxKind::Confirmation, text, ProductName, BoxButtons::YesNo, true});
}

void TUpdateCheck::CheckForUpdates(bool Software, bool ScannerSoftware) {
    server::TInternet& net = client_.Internet;
    TUpdateRun& run = client_.UpdateRun;
    // 1.
    if (net.UpdateListPage().empty()) return;
    // 2.
    client_.Ui().SetStatus(client_.Texts.SearchingUpdates, true);
    client_.Ui().SetMainWindowEnabled(false);
    CheckCleanup cleanup(client_);
    WithScanner = false;
    ScannerFileName.clear();
    // 3.
    net.OnProgress = [&run](server::TInternet* sender, std::int32_t percent) { run.DownloadProgress(sender, percent); };
    run.FRestart = false;
    // An error that ends the update where it occurs still ends it as a failure, with its cause; the error then
    // goes on to the exception logger, as any other does.
    try {
        RunSteps(Software, ScannerSoftware);
    } catch (const std::exception& error) {
        client_.Log("Update failed", error.what());
        client_.Ui().SetStatus(Translate("Das Update ist fehlgeschlagen"), true);
        throw;
    }
}

void TUpdateCheck::RunSteps(bool Software, bool ScannerSoftware) {
    server::TInternet& net = client_.Internet;
    TUpdateRun& run = client_.UpdateRun;
    // 4.
    if (!net.ReceiveUpdateList()) {
        client_.Log("Receive Update List failed", net.LastError());
        return;
    }
    // 5.
    if (!(Software && ScannerSoftware)) {
        for (auto i = static_cast<std::size_t>(net.GetUpdateCount()); i-- > 0;) {
            const std::string name = net.GetUpdateList()[i].Name;
            const bool scannerFile = IsScannerSoftwareFile(name);
            if ((scannerFile && !ScannerSoftware) || (!scannerFile && !Software)) net.RemoveUpdateItem(name);
        }
    }
    // 6. From the last entry to the first, so that of two needed scanner files the first one listed is loaded.
    for (auto i = static_cast<std::size_t>(net.GetUpdateCount()); i-- > 0;) {
        const server::TUpdateItem item = net.GetUpdateList()[i];
        if (IsScannerSoftwareFile(item.Name)) {
            if (ScannerSoftwareNeeded(item.Name)) {
                WithScanner = true;
                ScannerFileName = item.Name;
            } else {
                net.RemoveUpdateItem(item.Name);
            }
        } else if (CheckFileCRC32(client_.GetAppPath() + item.Name, item.CRC) ||
                   CheckFileCRC32(net.DownloadFolder() + item.Name, item.CRC)) {
            net.RemoveUpdateItem(item.Name);
        }
    }
    // 7.
    const std::int32_t total = net.GetUpdateSize();
    if (total <= 0) return;
    // 8.
    const int limit = client_.Settings.DownloadAskLimit;
    if (limit != -1 && total >= limit && AskForDownload(total) != BoxResult::Yes) return;
    // 9.
    if (run.HasWindow()) run.Window().ShowWindow();
    if (!run.RunUpdate(WithScanner, ScannerFileName)) {
        client_.Ui().SetStatus(Translate("Sie haben den Update-Vorgang abgebrochen"), true);
    } else if (!run.FFailure.empty()) {
        client_.Log("Update failed", run.FFailure);
        client_.Ui().SetStatus(Translate("Das Update ist fehlgeschlagen"), true);
    } else {
        client_.Ui().SetStatus(Translate("Das Update ist beendet"), true);
    }
}

void TUpdateCheck::miSWUpdateClick() { UpdateFromHelpMenu(true, false); }

void TUpdateCheck::miScannerUpdateClick() { UpdateFromHelpMenu(false, true); }

void TUpdateCheck::UpdateFromHelpMenu(bool Software, bool ScannerSoftware) {
    server::TInternet& net = client_.Internet;
    ClientUi& ui = client_.Ui();
    {
        // 1.
        BusyCursor busy(ui);
        // 2.
        ui.SetStatus(client_.Texts.SearchingUpdates, true);
        platform::GetClock().ProcessMessages();
        // 3.
        if (!net.OpenSession()) {
            client_.Log("open session failed", net.LastError());
            client_.SendRun.ShowNoConnection();
        } else {
            // 4. Under maintenance the session stays open until the next one replaces it.
            std::string notice;
            if (net.CheckMaintenance(notice)) {
                client_.SendRun.ShowMaintenanceMessage(notice);
            } else {
                CheckForUpdates(Software, ScannerSoftware);
                if (!net.CloseSession()) client_.Log("close session failed", net.LastError());
            }
        }
    }
    // 5.
    if (client_.UpdateRun.FRestart) client_.HandOverToLauncher();
}

}  // namespace client
