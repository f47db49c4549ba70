/*
 * Fills the status texts once from their German sources: each passes through Translate, and the
 * texts with umlauts go through Ansi before it. Ready is the one text built from a format, with
 * the untranslated product name put into it.
 */
#include "client/StatusTexts.h"

#include <fmt/printf.h>

#include "platform/Text.h"
#include "platform/Translation.h"

namespace client {

using platform::Ansi;
using platform::Translate;

void TStatusTexts::Load() {
    // The format is translated before the name goes in, so a translation must keep its single %s.
    Ready = fmt::sprintf(Translate("%s ist bereit"), ProductName);
    ScannerFound = Translate("Der Scanner wurde gefunden");
    SearchingScanner = Translate("Suche nach dem Scanner...");
    ScannerNotFound = Translate("Scanner konnte nicht gefunden werden");
    // The lookup receives Ansi's form of these texts, not the literal as written.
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

}  // namespace client
