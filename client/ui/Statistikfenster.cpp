/*
 * Builds the statistics dialog: a caption bar, a read-only text memo without line wrap, and a
 * close button, in a vertical layout with no margins. Both the button and Escape trigger the
 * ActCancel action, which rejects the dialog. ShowLines fills the memo through SetLines, centres
 * the dialog on its parent and runs it modally.
 */
#include "client/ui/Statistikfenster.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/qt/FormTranslation.h"
#include "common/qt/QtText.h"
#include "platform/Text.h"

TfStatistik::TfStatistik(client::TClient& client, QWidget* parent) : QDialog(parent), client_(client) {
    setObjectName("fStatistik");
    setWindowTitle("Statistik");
    // A tool window with only its close button.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(619, 208);
    setFont(QFont("Tahoma", 8));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pCaption = new QWidget(this);
    pCaption->setObjectName("pCaption");
    pCaption->setFixedHeight(25);
    auto* captionLayout = new QHBoxLayout(pCaption);
    captionLayout->setContentsMargins(8, 0, 8, 0);
    lCaption = new QLabel(tervio::ToQString(platform::Ansi("Liste der letzten Übertragungen von Barcodes")), pCaption);
    lCaption->setObjectName("lCaption");
    captionLayout->addWidget(lCaption);
    layout->addWidget(pCaption);

    mStatistic = new QPlainTextEdit(this);
    mStatistic->setObjectName("mStatistic");
    mStatistic->setReadOnly(true);
    mStatistic->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mStatistic->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(mStatistic, 1);

    pButton = new QWidget(this);
    pButton->setObjectName("pButton");
    pButton->setFixedHeight(36);
    auto* buttonLayout = new QHBoxLayout(pButton);
    buttonLayout->setContentsMargins(0, 5, 8, 6);
    buttonLayout->addStretch(1);
    ActCancel = new QAction(tervio::ToQString(platform::Ansi("Schließen")), this);
    ActCancel->setObjectName("ActCancel");
    ActCancel->setShortcut(QKeySequence(Qt::Key_Escape));
    // A QAction's shortcut only fires once the action is added to a widget. Without this call,
    // Escape would not reach ActCancelExecute.
    addAction(ActCancel);
    connect(ActCancel, &QAction::triggered, this, [this] { ActCancelExecute(); });
    bClose = new QPushButton(ActCancel->text(), pButton);
    bClose->setObjectName("bClose");
    bClose->setFixedSize(75, 25);
    bClose->setDefault(true);
    // The button triggers the action rather than rejecting directly, so every way of closing runs
    // through ActCancelExecute.
    connect(bClose, &QPushButton::clicked, ActCancel, &QAction::trigger);
    buttonLayout->addWidget(bClose);
    layout->addWidget(pButton);

    FormCreate();
    // The button was created with the action's text from before translation, so it takes the
    // action's text again after FormCreate.
    bClose->setText(ActCancel->text());
}

void TfStatistik::FormCreate() {
    // The window carries no hints; its texts go through the translation lookup.
    tervio::TranslateComponent(this);
}

void TfStatistik::ActCancelExecute() { reject(); }

void TfStatistik::SetLines(const std::vector<std::string>& lines) {
    QStringList text;
    for (const std::string& line : lines) text << tervio::ToQString(line);
    // The lines are joined with '\n'; an empty list leaves the memo empty.
    mStatistic->setPlainText(text.join('\n'));
}

void TfStatistik::ShowLines(const std::vector<std::string>& lines) {
    SetLines(lines);
    // The parent's geometry excludes its frame, so this centres on the parent's client area.
    if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
    exec();
}
