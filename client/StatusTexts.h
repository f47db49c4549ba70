#pragma once
// The status texts the main window keeps: each passed through the translation lookup once at start.

#include <string>

namespace client {

struct TStatusTexts {
    std::string ProductName = "Tervio-Client";  // never translated
    std::string Ready;                           // "%s ist bereit" with the product name
    std::string ScannerFound;                    // "Der Scanner wurde gefunden"
    std::string SearchingScanner;                // "Suche nach dem Scanner..."
    std::string ScannerNotFound;                 // "Scanner konnte nicht gefunden werden"
    std::string ChangingVolume;                  // "Die Lautstärkeneinstellung des Scanners wird geändert..."
    std::string VolumeChanged;                   // "Die Lautstärke wurde erfolgreich geändert"
    std::string VolumeNotChanged;                // "Die Lautstärke konnte nicht geädert werden"
    std::string SearchingUpdates;                // "Es wird nach neuen Dateien gesucht"
    std::string ReadingBarcodes;                 // "Barcodes werden eingelesen..."
    std::string SendingBarcodes;                 // "Die Barcodes werden an die Dalvek geschickt"
    std::string ServerNotReached;                // "Der Dalvek Server konnte nicht erreicht werden"
    std::string NoBarcodesRead;                  // "Es konnten keine Barcodes vom Scanner gelesen werden"
    std::string NewsOnStartupOn;                 // "Es werden nun Nachrichten beim Programmstart angezeigt"
    std::string NewsOnStartupOff;                // "Es werden keine Nachrichten beim Programmstart angezeigt"
    std::string NoConnection;                    // "Es konnte keine Internetverbindung hergestellt werden."

    // Fills every text through the translation lookup.
    void Load();
};

}  // namespace client
