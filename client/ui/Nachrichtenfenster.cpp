/*
 * The client's news dialog: a banner picture, a read-only text pane, a message counter between
 * back and next buttons, a delete button, a show-on-start check box and a close button, all at
 * fixed positions. Each user action goes through client_.RunHandler to client_.News, and the
 * client drives the window back through ShowLines, SetCounterText, the button setters,
 * LoadPicture, ShowModal and CloseWindow. The constructor registers the window with client_.News
 * before running its creation step, and the destructor removes that registration only while it
 * still points here. Web addresses in messages become anchors whose href holds an index into
 * links_, which ShowLines refills on every call.
 */
#include "client/ui/Nachrichtenfenster.h"

#include <QCheckBox>
#include <QFont>
#include <QFontMetricsF>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "client/Client.h"
#include "client/ui/Pictures.h"
#include "common/qt/FormTranslation.h"
#include "common/qt/QtText.h"
#include "platform/Text.h"

namespace {

// Fixed client area; button positions derive from it, e.g. the delete button's left edge is 496 -
// 8 - 110 = 378.
constexpr int ClientWidth = 496;
constexpr int ClientHeight = 415;
// Designed width of the counter label; SetCounterText never makes it narrower than this.
constexpr int CounterWidth = 104;
// Anchors carry the number of the address in the message, so the click hands on the address exactly as the
// message wrote it.
const QString LinkScheme = QStringLiteral("news-link");

QString Caption(const char* utf8) { return tervio::ToQString(platform::Ansi(utf8)); }

// Fallback banner shown until LoadPicture succeeds: brand colour with a white bold caption 24
// pixels from the left, vertically centred, the same 490 by 104 size as the label it fills.
QPixmap BuiltInPicture() {
    QPixmap picture(490, 104);
    picture.fill(clientui::BrandColour());
    QPainter painter(&picture);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(36);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(picture.rect().adjusted(24, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, Caption("Nachrichten"));
    return picture;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect bounds) {
    auto* button = new QPushButton(Caption(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(bounds);
    // Without auto-default, a focused button does not become the dialog's default button, so Enter
    // does not press it.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TfNachrichten::TfNachrichten(client::TClient& client, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      client_(client) {
    setObjectName(QStringLiteral("fNachrichten"));
    setWindowTitle(QStringLiteral("Dalvek Client"));
    setFixedSize(ClientWidth, ClientHeight);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(8);
    setFont(tahoma);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    iMessagePicture = new QLabel(this);
    iMessagePicture->setObjectName(QStringLiteral("iMessagePicture"));
    iMessagePicture->setFixedSize(490, 104);
    iMessagePicture->setScaledContents(true);
    iMessagePicture->setPixmap(BuiltInPicture());
    layout->addWidget(iMessagePicture, 0, Qt::AlignHCenter);

    mMessages = new QTextBrowser(this);
    mMessages->setObjectName(QStringLiteral("mMessages"));
    mMessages->setReadOnly(true);
    // The browser follows no link itself; a click only emits anchorClicked, which reaches
    // mMessagesURLClick.
    mMessages->setOpenLinks(false);
    mMessages->setOpenExternalLinks(false);
    mMessages->setUndoRedoEnabled(false);
    mMessages->setLineWrapMode(QTextEdit::WidgetWidth);
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPixelSize(13);
    mMessages->setFont(courier);
    // Tab stops fall every four space widths of the monospaced font.
    mMessages->setTabStopDistance(4 * QFontMetricsF(courier).horizontalAdvance(QLatin1Char(' ')));
    QPalette palette = mMessages->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Link, Qt::blue);
    mMessages->setPalette(palette);
    layout->addWidget(mMessages, 1);

    pButtons = new QWidget(this);
    pButtons->setObjectName(QStringLiteral("pButtons"));
    // Children of pButtons use absolute geometry: the first row at y 8, the bevel at 38, the check
    // box and close button at 46 and 44.
    pButtons->setFixedHeight(75);
    layout->addWidget(pButtons);
    btnBack = MakeButton(pButtons, "btnBack", "&Zurück", QRect(8, 8, 70, 25));
    lMessageNumber = new QLabel(pButtons);
    lMessageNumber->setObjectName(QStringLiteral("lMessageNumber"));
    lMessageNumber->setGeometry(78, 8, CounterWidth, 25);
    lMessageNumber->setAlignment(Qt::AlignCenter);
    lMessageNumber->setTextFormat(Qt::PlainText);
    btnNext = MakeButton(pButtons, "btnNext", "&Weiter", QRect(182, 8, 70, 25));
    btnDelete = MakeButton(pButtons, "btnDelete", "Nachricht Löschen", QRect(ClientWidth - 8 - 110, 8, 110, 25));
    auto* bevel = new QFrame(pButtons);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(8, 38, ClientWidth - 16, 2);
    chbShowMessOnStart = new QCheckBox(Caption("Nachrichten beim Start anzeigen"), pButtons);
    chbShowMessOnStart->setObjectName(QStringLiteral("chbShowMessOnStart"));
    chbShowMessOnStart->setGeometry(8, 46, 280, 21);
    btnClose = MakeButton(pButtons, "btnClose", "Schließen", QRect(ClientWidth - 8 - 79, 44, 79, 25));

    // Runs once every child exists and carries its object name, and before any handler is
    // connected.
    tervio::TranslateComponent(this);

    connect(btnBack, &QPushButton::clicked, this, [this] { Run([this] { client_.News.btnBackClick(); }); });
    connect(btnNext, &QPushButton::clicked, this, [this] { Run([this] { client_.News.btnNextClick(); }); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { Run([this] { client_.News.btnDeleteClick(); }); });
    connect(btnClose, &QPushButton::clicked, this, [this] { Run([this] { client_.News.btnCloseClick(); }); });
    connect(chbShowMessOnStart, &QCheckBox::clicked, this,
            [this](bool checked) { Run([this, checked] { client_.News.chbShowMessOnStartClick(checked); }); });
    connect(mMessages, &QTextBrowser::anchorClicked, this, &TfNachrichten::mMessagesURLClick);

    // The creation step: the news are read now, and the window may show itself before the later windows exist.
    client_.News.SetWindow(this);
    // Registered first, so that a creation step which shows the window already finds this one as
    // the registered window.
    Run([this] { client_.News.FormCreate(); });
}

TfNachrichten::~TfNachrichten() {
    // Another window may have registered since; its registration is left untouched.
    if (client_.News.Window() == this) client_.News.SetWindow(nullptr);
}

template <typename Handler>
void TfNachrichten::Run(Handler&& handler) {
    // Every handler of this window goes through the client with this class's name, never straight
    // to client_.News.
    client_.RunHandler("TfNachrichten", std::forward<Handler>(handler));
}

void TfNachrichten::ShowLines(const std::vector<std::string>& lines) {
    mMessages->clear();
    links_.clear();
    // The text goes in as plain text: nothing in a message is taken for markup. Only the web addresses found
    // in it become anchors.
    QTextCursor cursor(mMessages->document());
    QTextCharFormat plain;
    plain.setForeground(Qt::black);
    QTextCharFormat link = plain;
    link.setAnchor(true);
    link.setForeground(Qt::blue);
    link.setFontUnderline(true);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Each line after the first opens a new block, so n lines give n paragraphs and no
        // trailing empty one.
        if (i > 0) cursor.insertBlock();
        std::size_t at = 0;
        for (const client::TWebAddress& address : client::FindWebAddresses(line)) {
            // Trace: a 16-character line with one address at Start 4, Length 8 inserts characters
            // 0 to 3 plain, then the 8 address characters as a link, sets at to 12, and the tail
            // after the loop adds characters 12 to 15.
            cursor.insertText(tervio::ToQString(line.substr(at, address.Start - at)), plain);
            // The index is links_.size() taken before the push, so it is exactly the position the
            // address is stored at next.
            link.setAnchorHref(LinkScheme + QLatin1Char(':') + QString::number(links_.size()));
            links_.push_back(line.substr(address.Start, address.Length));
            cursor.insertText(tervio::ToQString(links_.back()), link);
            at = address.Start + address.Length;
        }
        cursor.insertText(tervio::ToQString(line.substr(at)), plain);
    }
    // Leaves the view at the start of the text instead of after the last insertion.
    mMessages->moveCursor(QTextCursor::Start);
}

void TfNachrichten::SetCounterText(const std::string& text) {
    lMessageNumber->setText(tervio::ToQString(text));
    // The counter grows with the number of messages, the translation and the font the desktop gives; it
    // keeps at least its designed width and pushes the next button aside rather than be cut off.
    const QRect counter = lMessageNumber->geometry();
    // Example: a size hint of 130 widens the label to 130 and moves the next button to 78 + 130 =
    // 208; a hint of 90 keeps 104 and the button at 182.
    const int width = std::max(CounterWidth, lMessageNumber->sizeHint().width());
    lMessageNumber->setGeometry(counter.left(), counter.top(), width, counter.height());
    btnNext->move(counter.left() + width, btnNext->y());
}

QPushButton* TfNachrichten::Button(client::NewsButton button) const {
    switch (button) {
        case client::NewsButton::btnBack: return btnBack;
        case client::NewsButton::btnNext: return btnNext;
        case client::NewsButton::btnDelete: return btnDelete;
        case client::NewsButton::btnClose: return btnClose;
    }
    // Reached only for a value outside the four listed cases, which then gets the close button.
    return btnClose;
}

void TfNachrichten::SetButtonEnabled(client::NewsButton button, bool enabled) { Button(button)->setEnabled(enabled); }

bool TfNachrichten::IsButtonEnabled(client::NewsButton button) const { return Button(button)->isEnabled(); }

void TfNachrichten::SetShowOnStartChecked(bool checked) { chbShowMessOnStart->setChecked(checked); }

bool TfNachrichten::LoadPicture(const std::string& path) {
    QPixmap picture;
    if (!clientui::ReadPicture(path, picture)) return false;
    iMessagePicture->setPixmap(picture);
    return true;
}

// Blocks in a local event loop until done ends the dialog.
void TfNachrichten::ShowModal() { exec(); }

void TfNachrichten::CloseWindow() {
    // reject leads to done, which runs FormClose; a hidden window is left alone.
    if (isVisible()) reject();
}

void TfNachrichten::showEvent(QShowEvent* event) {
    // Only shows asked for by the program run FormShow; shows sent by the window system, such as a
    // restore from minimised, do not.
    if (!event->spontaneous()) Run([this] { client_.News.FormShow(); });
    QDialog::showEvent(event);
}

void TfNachrichten::done(int result) {
    // Visibility is read before QDialog::done hides the window, so FormClose runs once per closing
    // and never for a window that was not open.
    const bool wasShown = isVisible();
    QDialog::done(result);
    if (wasShown) Run([this] { client_.News.FormClose(); });
}

void TfNachrichten::mMessagesURLClick(const QUrl& url) {
    if (url.scheme() != LinkScheme) return;
    bool ok = false;
    const int index = url.path().toInt(&ok);
    // Anchors of another scheme, a non-numeric path or an index beyond links_ are ignored.
    if (!ok || index < 0 || static_cast<std::size_t>(index) >= links_.size()) return;
    // Copied out of links_, because a handler that shows other lines through ShowLines clears that
    // list.
    const std::string address = links_[static_cast<std::size_t>(index)];
    Run([this, &address] { client_.News.mMessagesURLClick(address); });
}
