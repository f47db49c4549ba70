#pragma once
// The scanner search, the port pop-up and the volume actions.

#include <string>
#include <vector>

#include "scanner/Scanner.h"

namespace client {

class TClient;

class TScannerSearch {
public:
    explicit TScannerSearch(TClient& client) : client_(client) {}
    TScannerSearch(const TScannerSearch&) = delete;
    TScannerSearch& operator=(const TScannerSearch&) = delete;

    // Entry points the main window wires; the bodies come with the scanner search's work.
    void caFindScannerExecute() {}
    void FindScanner(bool /*OnlyCurrentPort*/, const TParameter& /*Parameters*/) {}
    void SetScannerFound(bool /*Found*/) {}
    // The port pop-up: whether a mouse press on the status bar opens it, and its items.
    bool PortMenuWanted(bool /*rightButton*/, int /*x*/, int /*barWidth*/) const { return false; }
    std::vector<std::string> PortMenuItems() { return {}; }
    void PortMenuItemClick(const std::string& /*Caption*/) {}
    // Level 1 silent, 2 middle, 3 loud.
    void caScanVolumeExecute(int /*Level*/) {}

private:
    [[maybe_unused]] TClient& client_;
};

}  // namespace client
