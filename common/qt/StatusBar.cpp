/*
 * Panels are drawn by the bar's paint event; assigning a panel's text and adding or clearing
 * panels schedule a repaint. PanelRect places panels from the left edge, each earlier panel adding
 * its width, a negative one counting as zero, and a panel with negative width takes the rest of
 * the bar. With widths 100, 80 and -1 on a 400-pixel bar, the third panel starts at 180 and is 220
 * wide.
 */
#include "common/qt/StatusBar.h"

#include <QPainter>
#include <QStyleOption>

#include "common/qt/QtText.h"

TStatusPanelText& TStatusPanelText::operator=(const std::string& text) {
    text_ = text;
    // A text that Add has not tied to a bar has nothing to repaint.
    if (bar_) bar_->update();
    return *this;
}

TStatusPanel& TStatusPanels::Add(int width) {
    // Panels hold a pointer back to the bar; the vector may move them, which is harmless since the pointer
    // is the bar's, not the panel's.
    TStatusPanel& panel = panels_.emplace_back();
    panel.Width = width;
    panel.Text.bar_ = bar_;
    bar_->update();
    return panel;
}

void TStatusPanels::Clear() {
    panels_.clear();
    bar_->update();
}

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) { setSizeGripEnabled(false); }

QRect TStatusBar::PanelRect(int index) const {
    // The null rectangle tells a caller such as PlaceInStatusPanel that the panel does not exist.
    if (index < 0 || index >= Panels.Count()) return {};
    int left = 0;
    for (int i = 0; i < index; ++i) left += std::max(Panels[i].Width, 0);
    const int width = Panels[index].Width < 0 ? std::max(rect().right() + 1 - left, 0) : Panels[index].Width;
    return QRect(left, 0, width, height());
}

void TStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (int i = 0; i < Panels.Count(); ++i) {
        const QRect r = PanelRect(i);
        // A zero-width panel, or a rest-of-bar panel with no room left, draws nothing.
        if (r.isEmpty()) continue;
        QStyleOptionFrame frame;
        frame.initFrom(this);
        // The frame is inset by one pixel and the text by four on each side, so the text stays
        // inside the frame.
        frame.rect = r.adjusted(1, 1, -1, -1);
        frame.lineWidth = 1;
        frame.state |= QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &frame, &painter, this);
        const QRect textRect = r.adjusted(4, 0, -4, 0);
        // A text wider than its panel is cut at the right with an ellipsis rather than drawn over
        // the next panel.
        const QString text =
            fontMetrics().elidedText(tervio::ToQString(Panels[i].Text), Qt::ElideRight, textRect.width());
        painter.drawText(textRect, Panels[i].Alignment | Qt::AlignVCenter, text);
    }
}
