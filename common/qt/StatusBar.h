#pragma once
// A status bar of numbered panels of fixed width, laid out from the left: panel i shows Panels[i].Text.
// A panel whose width is negative reaches to the right edge of the bar. Controls such as a progress bar
// are placed into a panel with MyMethods::PlaceInStatusPanel.

#include <QRect>
#include <QStatusBar>
#include <string>
#include <vector>

class TStatusBar;

// A panel's text (Windows-1252); assigning it repaints the bar.
class TStatusPanelText {
public:
    TStatusPanelText& operator=(const std::string& text);
    operator const std::string&() const { return text_; }
    const std::string& str() const { return text_; }

private:
    friend class TStatusPanels;
    std::string text_;
    TStatusBar* bar_ = nullptr;
};

struct TStatusPanel {
    TStatusPanelText Text;
    int Width = 50;  // pixels; negative: to the right edge
    Qt::Alignment Alignment = Qt::AlignLeft;  // of the text, across the panel
};

class TStatusPanels {
public:
    explicit TStatusPanels(TStatusBar* bar) : bar_(bar) {}
    TStatusPanel& Add(int width);
    TStatusPanel& operator[](int index) { return panels_.at(static_cast<std::size_t>(index)); }
    const TStatusPanel& operator[](int index) const { return panels_.at(static_cast<std::size_t>(index)); }
    int Count() const { return static_cast<int>(panels_.size()); }
    void Clear();

private:
    TStatusBar* bar_;
    std::vector<TStatusPanel> panels_;
};

class TStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* parent = nullptr);

    TStatusPanels Panels{this};

    // The rectangle of panel index in the bar's own coordinates; an empty rectangle for a panel that does
    // not exist.
    QRect PanelRect(int index) const;
    // Call after changing a panel's Width.
    void PanelsChanged() { update(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
