/*
 * Reads the program's version block and fills the about window's four values from the string table
 * of its first translation; an unreadable block or one without translations returns them all
 * empty.
 */
#include "client/About.h"

#include <cstdio>

#include "platform/VersionInfo.h"

namespace client {

TAboutInfo ReadAboutInfo(const std::string& programPath) {
    TAboutInfo about;
    platform::VersionInfo info;
    if (platform::ReadVersionInfo(programPath, info) != 0 || info.Translations.empty()) return about;
    const std::uint32_t translation = info.Translations.front();
    char table[9];
    // The low half comes first, then the high half: 0x04E40407 gives "040704E4", eight digits plus
    // the terminator in nine bytes.
    std::snprintf(table, sizeof table, "%04X%04X", translation & 0xFFFFu, translation >> 16);
    info.QueryString(table, "CompanyName", about.CompanyName);
    info.QueryString(table, "LegalCopyright", about.LegalCopyright);
    info.QueryString(table, "ProductName", about.ProductName);
    info.QueryString(table, "FileVersion", about.FileVersion);
    return about;
}

}  // namespace client
