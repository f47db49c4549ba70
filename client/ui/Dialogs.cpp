/*
 * Builds the client's message boxes and its open-file dialog from requests that do not depend on
 * the toolkit. ShowBox maps a box kind to an icon and a standard title, and maps the button that
 * was pressed to a result. The filter helpers turn a "description|pattern" string into the
 * toolkit's ";;"-joined form, with "*.*" made "*". They also pick the entry that shows every file,
 * which the dialog opens on.
 */
#include "client/ui/Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <vector>

#include "common/qt/QtText.h"
#include "platform/Text.h"
#include "platform/Translation.h"

namespace clientui {

namespace {

// German source text goes through the platform's translation before it becomes a QString.
QString Tr(const char* german) { return tervio::ToQString(platform::Translate(platform::Ansi(german))); }

QString StandardTitle(client::BoxKind kind) {
    switch (kind) {
        case client::BoxKind::Warning:
            return Tr("Warnung");
        case client::BoxKind::Error:
            return Tr("Fehler");
        case client::BoxKind::Information:
            return Tr("Informationen");
        case client::BoxKind::Confirmation:
            return Tr("Bestätigen");
        case client::BoxKind::Plain:
            break;
    }
    // A plain box gets an empty title unless the request names one.
    return QString();
}

QMessageBox::Icon IconOf(client::BoxKind kind) {
    switch (kind) {
        case client::BoxKind::Warning:
            return QMessageBox::Warning;
        case client::BoxKind::Error:
            return QMessageBox::Critical;
        case client::BoxKind::Information:
            return QMessageBox::Information;
        case client::BoxKind::Confirmation:
            return QMessageBox::Question;
        case client::BoxKind::Plain:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

client::BoxResult ShowBox(QWidget* owner, const client::BoxRequest& box) {
    QMessageBox dialog(IconOf(box.Kind), box.Title.empty() ? StandardTitle(box.Kind) : tervio::ToQString(box.Title),
                       tervio::ToQString(box.Text), QMessageBox::NoButton, owner);
    // Only the buttons of the chosen layout are created. The others stay null, so the comparisons
    // after exec() cannot match them.
    QPushButton* ok = nullptr;
    QPushButton* yes = nullptr;
    QPushButton* no = nullptr;
    if (box.Buttons == client::BoxButtons::YesNo) {
        yes = dialog.addButton(QMessageBox::Yes);
        no = dialog.addButton(QMessageBox::No);
        if (box.OwnButtons) {
            yes->setText(Tr("Ja"));
            no->setText(Tr("Nein"));
        }
    } else {
        ok = dialog.addButton(QMessageBox::Ok);
        if (box.OwnButtons) ok->setText(Tr("OK"));
    }
    // exec() blocks in a nested event loop until the box closes.
    dialog.exec();
    QAbstractButton* pressed = dialog.clickedButton();
    if (pressed && pressed == ok) return client::BoxResult::Ok;
    if (pressed && pressed == yes) return client::BoxResult::Yes;
    if (pressed && pressed == no) return client::BoxResult::No;
    // No clicked button counts as Closed.
    return client::BoxResult::Closed;
}

namespace {

struct DialogFilter {
    QString entry;         // "description (patterns)"
    bool allFiles = false;  // one of its patterns matches every file
};

// The toolkit's form of each "description|pattern" pair.
std::vector<DialogFilter> FileDialogFilters(const std::string& filter) {
    const QStringList parts = tervio::ToQString(filter).split(u'|');
    std::vector<DialogFilter> filters;
    // Pairs are read two at a time, and a trailing description without patterns is ignored.
    // Example: "Programs|*.*;*.sh" gives "Programs (* *.sh)" with allFiles true.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        // Semicolons and spaces both separate patterns. Empty pieces from doubled separators are
        // skipped.
        patterns.replace(u';', u' ');
        QStringList list = patterns.split(u' ', Qt::SkipEmptyParts);
        for (QString& p : list)
            if (p == QLatin1String("*.*")) p = QStringLiteral("*");
        filters.push_back({parts[i] + QStringLiteral(" (") + list.join(u' ') + u')', list.contains(QStringLiteral("*"))});
    }
    return filters;
}

}  // namespace

QString FileDialogFilter(const std::string& filter) {
    QStringList entries;
    for (const DialogFilter& f : FileDialogFilters(filter)) entries << f.entry;
    return entries.join(QStringLiteral(";;"));
}

QString FileDialogInitialFilter(const std::string& filter) {
    // Programs here have no ".exe": a dialog that opened on such a filter would show none of them.
    for (const DialogFilter& f : FileDialogFilters(filter))
        if (f.allFiles) return f.entry;
    return {};
}

bool ChooseFile(QWidget* owner, const std::string& title, const std::string& filter, std::string& fileName) {
    QString initial = FileDialogInitialFilter(filter);
    // initial is both in and out: the dialog opens on it and writes back the filter the user
    // chose, which is not used afterwards.
    const QString chosen = QFileDialog::getOpenFileName(owner, tervio::ToQString(title), QString(),
                                                        FileDialogFilter(filter), &initial);
    // An empty result means the dialog was cancelled, and fileName is then left unchanged.
    if (chosen.isEmpty()) return false;
    // A path is bytes on Linux; the callers start the program by it, so it keeps its own bytes.
    fileName = QFile::encodeName(chosen).toStdString();
    return true;
}

}  // namespace clientui
