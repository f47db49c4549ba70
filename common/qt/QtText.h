#pragma once
// Texts are Windows-1252 byte strings below the windows; Qt holds Unicode. These two convert at the
// window boundary.

#include <QString>
#include <string>

namespace tervio {

QString ToQString(const std::string& ansi);
// Characters that Windows-1252 lacks become '?'.
std::string FromQString(const QString& text);

}  // namespace tervio
