#include "client/ui/Pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

#include "platform/FileSystem.h"

namespace clientui {

namespace {

// Bars of a barcode: widths in units, alternating bar and gap.
void DrawBars(QPainter& painter, QRect area, const QColor& colour) {
    static const int widths[] = {2, 1, 1, 2, 3, 1, 1, 1, 2, 2, 1, 3, 1, 1, 2, 1, 1, 2, 3, 1, 2, 1, 1, 1, 2};
    int units = 0;
    for (const int w : widths) units += w;
    const double unit = static_cast<double>(area.width()) / units;
    double x = area.left();
    bool bar = true;
    for (const int w : widths) {
        if (bar) painter.fillRect(QRectF(x, area.top(), w * unit, area.height()), colour);
        x += w * unit;
        bar = !bar;
    }
}

}  // namespace

QColor BrandColour() { return QColor(246, 130, 38); }

QPixmap BuiltInMainPicture() {
    QPixmap picture(490, 104);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 490, 104);
    gradient.setColorAt(0, BrandColour());
    gradient.setColorAt(1, BrandColour().darker(135));
    // In bands of fewer than 96 rows: a taller fill hands its rows to the toolkit's thread pool, and starting
    // that pool's threads would cost the start more than the fill itself. The gradient spans the whole
    // picture all the same, so the bands meet without a seam.
    constexpr int Band = 64;
    for (int top = 0; top < picture.height(); top += Band)
        painter.fillRect(QRect(0, top, picture.width(), std::min(Band, picture.height() - top)), gradient);
    DrawBars(painter, QRect(24, 22, 96, 60), QColor(255, 255, 255, 220));
    QFont font;
    font.setBold(true);
    font.setPixelSize(34);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(140, 0, 340, 104), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tervio-Client"));
    return picture;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(BrandColour());
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        DrawBars(painter, QRect(size / 5, size / 4, size - 2 * (size / 5), size / 2), Qt::white);
        icon.addPixmap(pixmap);
    }
    return icon;
}

bool ReadPicture(const std::string& path, QPixmap& picture, const char* format, std::string* error) {
    std::string bytes;
    std::string why;
    if (!platform::fs::ReadFile(path, bytes, &why)) {
        if (error) *error = why;
        return false;
    }
    if (!picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size()), format)) {
        if (error) *error = "no picture of a known format";
        return false;
    }
    return true;
}

}  // namespace clientui
