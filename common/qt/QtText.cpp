/*
 * Converts Windows-1252 text to UTF-8 before Qt reads it, and Qt's UTF-8 back to Windows-1252.
 */
#include "common/qt/QtText.h"

#include "platform/Text.h"

namespace tervio {

QString ToQString(const std::string& ansi) { return QString::fromStdString(platform::AnsiToUtf8(ansi)); }

std::string FromQString(const QString& text) { return platform::Ansi(text.toStdString()); }

}  // namespace tervio
