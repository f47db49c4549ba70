#pragma once
// The scanner search with its progress in the status bar, the rule that enables the actions that need a
// scanner, the port pop-up of the status bar's port panel, and the three volume actions.

#include <string>
#include <vector>

#include "scanner/Scanner.h"

namespace client {

class TClient;

// Whether the scanner component's last step succeeded: its last message holds the translated "Success".
inline bool ScannerStepSucceeded(const TScanner& scanner) {
    return scanner.GetLastMessage().find(TScanner::GetMsgSuccess()) != std::string::npos;
}

class TScannerSearch {
public:
    explicit TScannerSearch(TClient& client) : client_(client) {}
    TScannerSearch(const TScannerSearch&) = delete;
    TScannerSearch& operator=(const TScannerSearch&) = delete;

    // The action "S&canner suchen" (the window runs it through the client's command guard).
    void caFindScannerExecute();
    // The same search for callers inside a workflow (the send run, the pages, the update run): reads the
    // scanner parameter file and searches every port, the USB Klicker's first.
    void SearchScanner();
    // The search; its outcome is left in FScannerFound and in the components.
    void FindScanner(bool OnlyCurrentPort, const TParameter& Parameters);
    // The scanner component's progress report during a search.
    void ScannerProgress(const std::string& Text, std::int32_t Position);
    // Enables the send, diary and second-panel actions and the volume menu after a search or reading,
    // and keeps Found as FScannerFound.
    void SetScannerFound(bool Found);
    // Marks the menu item of the scanner's volume level (its radio group clears the other two); any other
    // level than 1 to 3 is no known level and leaves the marks as they are.
    void MarkVolumeLevel(int Level);
    // Makes the port of a present USB Klicker the scanner's port.
    void PreselectUSBScannerPort();
    // The port of the first line of a marked port list that names the Klicker's identification text, when
    // that port is present ("+"); empty when no such line decides.
    static std::string USBScannerPortIn(const std::string& PortList, const std::string& KlickerUSBIdent);

    // The port pop-up: whether a mouse press at x on the status bar (barWidth wide) opens it, its items,
    // and the search on the chosen port alone.
    bool PortMenuWanted(bool rightButton, int x, int barWidth) const;
    std::vector<std::string> PortMenuItems();
    void PortMenuItemClick(const std::string& Caption);

    // The volume actions: level 1 silent, 2 middle, 3 loud. Each action has a checked state of its own,
    // set only by a successful change, apart from the menu's marks that a search sets.
    void caScanVolumeExecute(int Level);
    bool VolumeActionChecked(int Level) const;

private:
    TClient& client_;
    bool volume_checked_[4] = {false, false, false, false};
};

}  // namespace client
