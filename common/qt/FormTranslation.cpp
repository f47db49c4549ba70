/*
 * Translates the shown texts of a form once, through a lookup that takes and returns Windows-1252
 * strings. FormTranslator converts each text at the Qt boundary and remembers the actions it has
 * done, since one action can be reached from the form, from several widgets and from menus.
 * TranslateComponent does the title, then the form, then each widget inside it, then any action
 * still left.
 */
#include "common/qt/FormTranslation.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>

#include "common/qt/QtText.h"

namespace tervio {

namespace {

class FormTranslator {
public:
    explicit FormTranslator(const TTranslateFunction& translate) : translate_(translate) {}

    QString Text(const QString& text) const {
        // The empty text is never looked up: a catalogue answers it with its header.
        if (text.isEmpty()) return text;
        return ToQString(translate_(FromQString(text)));
    }

    void Widget(QWidget* w) {
        if (!w->toolTip().isEmpty()) w->setToolTip(Text(w->toolTip()));
        if (!w->statusTip().isEmpty()) w->setStatusTip(Text(w->statusTip()));
        if (auto* label = qobject_cast<QLabel*>(w)) {
            label->setText(Text(label->text()));
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // A tool button that shows an action takes its text from the action.
            const auto* tool = qobject_cast<QToolButton*>(button);
            if (!tool || !tool->defaultAction()) button->setText(Text(button->text()));
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            group->setTitle(Text(group->title()));
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            // A tab bar keeps a text and a tool tip for each tab rather than one for the widget.
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setTabText(i, Text(tabs->tabText(i)));
                if (!tabs->tabToolTip(i).isEmpty()) tabs->setTabToolTip(i, Text(tabs->tabToolTip(i)));
            }
        }
        // An action attached to a widget is translated with it; a menu's own action carries the
        // menu's title.
        for (QAction* action : w->actions()) Action(action);
        if (auto* menu = qobject_cast<QMenu*>(w)) Action(menu->menuAction());
    }

    void Action(QAction* action) {
        if (!action || done_.contains(action)) return;
        done_.insert(action);
        // An action without a tool tip of its own shows its text; only a tool tip set apart is translated.
        QAction probe;
        probe.setText(action->text());
        const bool ownToolTip = action->toolTip() != probe.toolTip();
        const QString toolTip = action->toolTip();
        action->setText(Text(action->text()));
        if (ownToolTip) action->setToolTip(Text(toolTip));
        if (!action->statusTip().isEmpty()) action->setStatusTip(Text(action->statusTip()));
        if (QMenu* menu = action->menu()) {
            for (QAction* inner : menu->actions()) Action(inner);
        }
    }

private:
    // A reference: the translator must not outlive the function it was given, which holds here
    // because it lives only for one TranslateComponent call.
    const TTranslateFunction& translate_;
    // Without this set, an action shared by a menu and a widget would be translated twice, its
    // translated text looked up again.
    QSet<QAction*> done_;
};

}  // namespace

void TranslateComponent(QWidget* form, const TTranslateFunction& translate) {
    if (!form) return;
    FormTranslator translator(translate);
    form->setWindowTitle(translator.Text(form->windowTitle()));
    translator.Widget(form);
    // findChildren searches the whole tree, so nested widgets are reached without recursion here.
    for (QWidget* child : form->findChildren<QWidget*>()) translator.Widget(child);
    // Catches actions the form owns but no widget shows.
    for (QAction* action : form->findChildren<QAction*>()) translator.Action(action);
}

}  // namespace tervio
