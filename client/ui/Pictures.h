#pragma once
// The pictures the client draws itself: the main window's built-in picture (shown when the settings name no
// picture file) and the program's icon.

#include <QIcon>
#include <QPixmap>

namespace clientui {

QPixmap BuiltInMainPicture();
QIcon ProgramIcon();

}  // namespace clientui
