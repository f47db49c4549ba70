#pragma once
// The update check: which entries of the server's update list to download, the question before a large
// download, and the two update items of the Help menu.

#include <cstdint>
#include <string>

#include "client/ClientUi.h"

namespace client {

class TClient;

class TUpdateCheck {
public:
    explicit TUpdateCheck(TClient& client) : client_(client) {}
    TUpdateCheck(const TUpdateCheck&) = delete;
    TUpdateCheck& operator=(const TUpdateCheck&) = delete;

    // The Help menu's "Nach Software Update suchen" (program files) and "Nach Scanner Update suchen"
    // (scanner software), each in a session of its own.
    void miSWUpdateClick();
    void miScannerUpdateClick();

    // One update check inside the caller's open session; Software asks for program files, ScannerSoftware for
    // the scanner's software.
    void CheckForUpdates(bool Software, bool ScannerSoftware);

    // The name's extension (from its last ".") is that of cradle or Klicker scanner software, letter case
    // counting.
    bool IsScannerSoftwareFile(const std::string& Name) const;
    // Scanner software that fits the scanner found in this run and differs from the software it runs.
    bool ScannerSoftwareNeeded(const std::string& Name) const;
    // "1024 Byte", "1 kB", "1 MB": the size in the download question.
    static std::string SizeText(std::int32_t Size);
    // The question before a download of Size bytes; the check goes on only on Yes.
    BoxResult AskForDownload(std::int32_t Size);

    // The working values of one check: a scanner-software entry is to be loaded, and its name.
    bool WithScanner = false;
    std::string ScannerFileName;

private:
    void UpdateFromHelpMenu(bool Software, bool ScannerSoftware);
    // The list, the choice of its entries, the question and the update run.
    void RunSteps(bool Software, bool ScannerSoftware);

    TClient& client_;
};

}  // namespace client
