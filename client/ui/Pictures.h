#pragma once
// The pictures the client draws itself: the main window's built-in picture (shown when the settings name no
// picture file) and the program's icon; and the reading of the picture files the settings name.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <string>

namespace clientui {

// The product's colour, the ground of the pictures the windows draw.
QColor BrandColour();

QPixmap BuiltInMainPicture();
QIcon ProgramIcon();

// Reads the picture file at path by its bytes: the settings name files in Windows-1252, which no file-name
// decoding of the locale gives back. format names the picture format ("bmp", "jpeg", ...), or nullptr to tell
// it from the content. False, with the reason in *error, when the file cannot be read or holds no picture.
bool ReadPicture(const std::string& path, QPixmap& picture, const char* format = nullptr, std::string* error = nullptr);

}  // namespace clientui
