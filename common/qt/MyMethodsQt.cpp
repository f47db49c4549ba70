#include "common/qt/MyMethodsQt.h"

#include <QWidget>

#include "common/qt/StatusBar.h"

namespace MyMethods {

void PlaceInStatusPanel(TStatusBar* Bar, std::int32_t PanelIndex, QWidget* Control, std::int32_t Margin) {
    if (!Bar || !Control) return;
    const QRect panel = Bar->PanelRect(PanelIndex);
    if (panel.isNull()) return;
    if (Control->parentWidget() != Bar) {
        // Qt hides a widget that changes parents; a control the caller has not hidden stays visible.
        const bool hidden = Control->testAttribute(Qt::WA_WState_ExplicitShowHide) && Control->isHidden();
        Control->setParent(Bar);
        if (!hidden) Control->show();
    }
    Control->setGeometry(panel.adjusted(Margin, Margin, -Margin, -Margin));
}

}  // namespace MyMethods
