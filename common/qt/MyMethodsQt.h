#pragma once
// The window-side routines of MyMethods.

#include <cstdint>

class QWidget;
class TStatusBar;

namespace MyMethods {

// Makes Bar the parent of Control and sets Control's bounds to panel PanelIndex's rectangle shrunk by
// Margin pixels on all four sides. A panel the bar does not have leaves Control where it was.
void PlaceInStatusPanel(TStatusBar* Bar, std::int32_t PanelIndex, QWidget* Control, std::int32_t Margin);

}  // namespace MyMethods
