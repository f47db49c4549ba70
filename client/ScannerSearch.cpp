/*
 * Runs the scanner search and keeps the main window's controls in step with its outcome.
 * FindScanner hooks the scanner's progress and stop callbacks, narrows the status bar through a
 * SearchLayout whose destructor restores it on any exit, and disables the scanner actions. The
 * found port and id then land in the client's shared state, and SetScannerFound applies the enable
 * rule. The port pop-up repeats the search on one port. volume_checked_ holds each volume action's
 * own check, apart from the menu marks that MarkVolumeLevel sets after a search.
 */
#include "client/ScannerSearch.h"

#include "client/Client.h"
#include "common/MyMethods.h"
#include "platform/Clock.h"
#include "platform/Text.h"

namespace client {

namespace {

// While a search runs, panel 1 takes 100 of panel 0's width for the progress bar.
constexpr int ProgressPanelWidth = 100;

// Indexed by level 1 to 3; the loops below never read entry 0, which only fills the slot.
constexpr Control VolumeActions[4] = {Control::caScanVolumeSilent, Control::caScanVolumeSilent,
                                      Control::caScanVolumeMiddle, Control::caScanVolumeLoud};
constexpr Control VolumeItems[4] = {Control::miVolumeSilent, Control::miVolumeSilent, Control::miVolumeMiddle,
                                    Control::miVolumeLoud};

// Gives the status bar back as it was before the search, whatever ended it.
class SearchLayout {
public:
    // Panel 0 gives up exactly the width that panel 1 gets, so the bar's total width stays the
    // same; the destructor undoes both.
    explicit SearchLayout(ClientUi& ui) : ui_(ui) {
        ui_.SetPanelWidth(1, ProgressPanelWidth);
        ui_.SetPanelWidth(0, ui_.PanelWidth(0) - ProgressPanelWidth);
        ui_.SetSearchProgress(0, 0);
        ui_.ShowSearchProgress(true);
    }
    // Runs on success, on not-found and when the scanner component throws, so the find button,
    // disabled by FindScanner, is enabled again in every case.
    ~SearchLayout() {
        ui_.SetEnabled(Control::btnFindScanner, true);
        ui_.SetPanelWidth(0, ui_.PanelWidth(0) + ProgressPanelWidth);
        ui_.SetPanelWidth(1, 0);
        ui_.ShowSearchProgress(false);
    }
    SearchLayout(const SearchLayout&) = delete;
    SearchLayout& operator=(const SearchLayout&) = delete;

private:
    ClientUi& ui_;
};

}  // namespace

void TScannerSearch::caFindScannerExecute() { SearchScanner(); }

void TScannerSearch::SearchScanner() {
    TParameter parameters;
    client_.LoadScannerParameters(parameters);
    FindScanner(false, parameters);
}

void TScannerSearch::FindScanner(bool OnlyCurrentPort, const TParameter& Parameters) {
    ClientUi& ui = client_.Ui();
    BusyCursor busy(ui);
    TScanner& scanner = client_.Scanner;
    scanner.OnProgress = [this](TCustomScanner*, const std::string& text, std::int32_t position) {
        ScannerProgress(text, position);
    };
    scanner.SearchStopRequested = [this] { return client_.EndRequested(); };
    SearchLayout layout(ui);
    ui.SetStatus(client_.Texts.SearchingScanner, false);
    // Lets the window paint the status text before the blocking search starts.
    platform::GetClock().ProcessMessages();
    ui.SetEnabled(Control::btnFindScanner, false);
    ui.SetEnabled(Control::caSendBarcodes, false);
    ui.SetEnabled(Control::caOpenDiary, false);
    if (!OnlyCurrentPort) PreselectUSBScannerPort();

    // An error of the scanner component ends the search here: the layout comes back, the enable rule is
    // not applied, and the error goes on to the exception logger.
    if (scanner.FindScanner(Parameters, OnlyCurrentPort)) {
        const std::string deviceId = scanner.DeviceID();
        // Compared before SetScannerID overwrites the stored id: only a different scanner sets
        // FUpdateScanner.
        if (deviceId != client_.Internet.ScannerID()) client_.FUpdateScanner = true;
        MarkVolumeLevel(scanner.GetVolume());
        client_.Internet.SetScannerID(deviceId);
        client_.SysInfo.LastPort = scanner.GetPort();
        client_.UserValuesKnown.Scanner = true;
        ui.SetStatus(client_.Texts.ScannerFound, true);
        client_.ShowPort(scanner.GetPort());
        SetScannerFound(true);
    } else {
        ui.SetStatus(client_.Texts.ScannerNotFound, false);
        SetScannerFound(false);
    }
}

void TScannerSearch::ScannerProgress(const std::string& Text, std::int32_t Position) {
    client_.Ui().SetStatus(Text, true);
    // Pumping messages here keeps the bar and text repainting while the component's search blocks.
    client_.Ui().SetSearchProgress(client_.Scanner.GetProgressMax(), Position);
    platform::GetClock().ProcessMessages();
}

void TScannerSearch::SetScannerFound(bool Found) {
    ClientUi& ui = client_.Ui();
    const TSettings& s = client_.Settings;
    // With NoScannerButtonDisable off, a missing scanner disables nothing: Found false gives
    // scannerAllows true, and send stays enabled when SendBarcodesActive is set and the server is
    // up. The volume menu follows Found alone.
    const bool scannerAllows = Found || !s.NoScannerButtonDisable;
    const bool serverUp = !client_.FServerDown;
    ui.SetEnabled(Control::caSendBarcodes, scannerAllows && s.SendBarcodesActive && serverUp);
    ui.SetEnabled(Control::caOpenDiary, scannerAllows && s.OpenDiaryActive && serverUp);
    ui.SetEnabled(Control::caVareloPanel, scannerAllows && serverUp);
    ui.SetEnabled(Control::miScannerVolume, Found);
    client_.FScannerFound = Found;
}

void TScannerSearch::MarkVolumeLevel(int Level) {
    if (Level < 1 || Level > 3) return;
    for (int level = 1; level <= 3; ++level) client_.Ui().SetChecked(VolumeItems[level], level == Level);
}

void TScannerSearch::PreselectUSBScannerPort() {
    TInfo& info = client_.SysInfo;
    // On an OS reporting version 5.0 the port is left as it is.
    if (info.OS()->VersionMajor() == 5 && info.OS()->VersionMinor() == 0) return;
    const std::string port = USBScannerPortIn(info.GetCOMPortList(), client_.Settings.KlickerUSBIdent);
    if (!port.empty()) client_.Scanner.SetPort(port);
}

std::string TScannerSearch::USBScannerPortIn(const std::string& PortList, const std::string& KlickerUSBIdent) {
    // An empty identification text would be found in every line, so it decides nothing.
    if (KlickerUSBIdent.empty()) return std::string();
    for (const std::string& line : platform::SplitLines(PortList)) {
        // A Klicker that is known but not plugged in is passed over.
        if (line.find(KlickerUSBIdent) != std::string::npos && line.starts_with("+"))
            return MyMethods::GetDelimitedField(line, " ", 2);
    }
    return std::string();
}

bool TScannerSearch::PortMenuWanted(bool rightButton, int x, int barWidth) const {
    if (!rightButton) return false;
    const ClientUi& ui = client_.Ui();
    // Only presses right of panel 3's left edge count: with barWidth 600 and panel 3 120 wide, x
    // must exceed 480.
    if (x <= barWidth - ui.PanelWidth(3)) return false;
    // A button bound to an action is enabled only while both are.
    const auto enabled = [&](Control action, Control button) { return ui.IsEnabled(action) && ui.IsEnabled(button); };
    // The pop-up opens only while neither send nor diary can be used.
    return !enabled(Control::caSendBarcodes, Control::btnSendBarcodes) &&
           !enabled(Control::caOpenDiary, Control::btnOpenDiary);
}

std::vector<std::string> TScannerSearch::PortMenuItems() {
    std::vector<std::string> ports;
    client_.Scanner.ListComPorts(ports);
    return ports;
}

void TScannerSearch::PortMenuItemClick(const std::string& Caption) {
    client_.Scanner.SetPort(Caption);
    client_.UserValuesKnown.Port = true;
    client_.ShowPort(Caption);
    TParameter parameters;
    client_.LoadScannerParameters(parameters);
    // true searches only the port just chosen and skips the USB preselection.
    FindScanner(true, parameters);
}

void TScannerSearch::caScanVolumeExecute(int Level) {
    if (Level < 1 || Level > 3) return;
    ClientUi& ui = client_.Ui();
    BusyCursor busy(ui);
    // A level that is already checked needs no write to the scanner.
    if (volume_checked_[Level]) return;
    ui.SetStatus(client_.Texts.ChangingVolume, false);
    platform::GetClock().ProcessMessages();
    client_.Scanner.ChangeVolume(Level);
    // A scanner that answers the write but refuses the value leaves a success text behind; it keeps its
    // old level, and so does the component.
    if (!ScannerStepSucceeded(client_.Scanner) || client_.Scanner.GetVolume() != Level) {
        ui.SetStatus(client_.Texts.VolumeNotChanged, true);
        return;
    }
    for (int level = 1; level <= 3; ++level) {
        volume_checked_[level] = level == Level;
        ui.SetChecked(VolumeActions[level], level == Level);
        // The action's check carries over to its menu item, whose radio group clears the other two.
        ui.SetChecked(VolumeItems[level], level == Level);
    }
    // The volume counts as chosen by the user only after the scanner has confirmed the new level.
    client_.UserValuesKnown.Volume = true;
    ui.SetStatus(client_.Texts.VolumeChanged, true);
}

// Levels outside 1 to 3 read as unchecked instead of indexing past the array.
bool TScannerSearch::VolumeActionChecked(int Level) const { return Level >= 1 && Level <= 3 && volume_checked_[Level]; }

}  // namespace client
