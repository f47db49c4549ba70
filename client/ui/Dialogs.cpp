#include "client/ui/Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include "common/qt/QtText.h"
#include "platform/Text.h"
#include "platform/Translation.h"

namespace clientui {

namespace {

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
    dialog.exec();
    QAbstractButton* pressed = dialog.clickedButton();
    if (pressed && pressed == ok) return client::BoxResult::Ok;
    if (pressed && pressed == yes) return client::BoxResult::Yes;
    if (pressed && pressed == no) return client::BoxResult::No;
    return client::BoxResult::Closed;
}

QString FileDialogFilter(const std::string& filter) {
    const QStringList parts = tervio::ToQString(filter).split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        QStringList list = patterns.split(u' ', Qt::SkipEmptyParts);
        for (QString& p : list)
            if (p == QLatin1String("*.*")) p = QStringLiteral("*");
        filters << parts[i] + QStringLiteral(" (") + list.join(u' ') + u')';
    }
    return filters.join(QStringLiteral(";;"));
}

bool ChooseFile(QWidget* owner, const std::string& title, const std::string& filter, std::string& fileName) {
    const QString chosen =
        QFileDialog::getOpenFileName(owner, tervio::ToQString(title), QString(), FileDialogFilter(filter));
    if (chosen.isEmpty()) return false;
    // A path is bytes on Linux; the callers start the program by it, so it keeps its own bytes.
    fileName = QFile::encodeName(chosen).toStdString();
    return true;
}

}  // namespace clientui
