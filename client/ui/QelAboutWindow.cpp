/*
 * Builds the fixed-size about dialog by hand and fills it on request. The constructor lays out a
 * coloured top panel with the icon and a large caption, six caption-and-value rows made by AddRow,
 * and an OK button that accepts the dialog. Fill only sets the texts and the icon, so the window
 * can be filled before it is shown. ShowInfo calls Fill, centres the dialog on its parent's
 * top-level window when there is a parent, and then runs it modally.
 */
#include "client/ui/QelAboutWindow.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "client/ui/Pictures.h"
#include "common/qt/FormTranslation.h"
#include "common/qt/QtText.h"

namespace {

// The rows start 55 pixels down and stand 18 pixels apart, so row 3 lies at 55 + 3 * 18 = 109.
constexpr int RowTop = 55;
constexpr int RowHeight = 18;

// Puts a right-aligned caption at x 8 and returns the value label beside it at x 116. Values are
// plain text, so a '<' in a setting shows as it is, and the mouse can select them for copying.
QLabel* AddRow(QWidget* window, int row, const char* caption, const char* name) {
    auto* label = new QLabel(QString::fromUtf8(caption), window);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(8, RowTop + row * RowHeight, 100, RowHeight);
    auto* value = new QLabel(window);
    value->setObjectName(name);
    value->setGeometry(116, RowTop + row * RowHeight, 221, RowHeight);
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return value;
}

}  // namespace

TfQelAboutWindow::TfQelAboutWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("fQelAboutWindow");
    setWindowTitle("Programm Information");
    // A tool window: its small title bar and close box only.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The six rows end at 55 + 6 * 18 = 163, just above the OK button at y 166.
    setFixedSize(345, 200);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    setFont(font);

    pToppic = new QWidget(this);
    pToppic->setObjectName("pToppic");
    pToppic->setGeometry(0, 0, 345, 45);
    // Without this fill the panel would be transparent, and the Window colour set on its palette
    // at the end of the constructor would not show.
    pToppic->setAutoFillBackground(true);
    iProgIcon = new QLabel(pToppic);
    iProgIcon->setObjectName("iProgIcon");
    iProgIcon->setGeometry(8, 6, 32, 32);
    lToppicCaption = new QLabel(pToppic);
    lToppicCaption->setObjectName("lToppicCaption");
    lToppicCaption->setGeometry(48, 0, 290, 45);
    lToppicCaption->setAlignment(Qt::AlignCenter);
    lToppicCaption->setTextFormat(Qt::PlainText);
    QFont bold = font;
    bold.setBold(true);
    bold.setPixelSize(24);
    lToppicCaption->setFont(bold);

    lProductName = AddRow(this, 0, "Produktname:", "lProductName");
    lCompanyName = AddRow(this, 1, "Firmenname:", "lCompanyName");
    lLegalCopyright = AddRow(this, 2, "Copyright:", "lLegalCopyright");
    lFileVersion = AddRow(this, 3, "Dateiversion:", "lFileVersion");
    lHomepage = AddRow(this, 4, "Homepage:", "lHomepage");
    lHotlineTel = AddRow(this, 5, "Hotline Tel.:", "lHotlineTel");

    bOK = new QPushButton("OK", this);
    bOK->setObjectName("bOK");
    bOK->setGeometry(135, 166, 75, 25);
    // Enter presses it; Escape closes the window as it does.
    bOK->setDefault(true);
    bOK->setAutoDefault(true);
    connect(bOK, &QPushButton::clicked, this, &TfQelAboutWindow::bOKClick);

    // The creation step: translated once the catalogue is bound, then the top panel's colour.
    tervio::TranslateComponent(this);
    QPalette palette = pToppic->palette();
    palette.setColor(QPalette::Window, clientui::BrandColour());
    pToppic->setPalette(palette);
}

void TfQelAboutWindow::Fill(const QIcon& Icon, const std::string& CompanyName, const std::string& LegalCopyright,
                            const std::string& ProductName, const std::string& FileVersion,
                            const std::string& Homepage, const std::string& HotlinePhone) {
    // The product name appears twice: as the large caption in the top panel and in its own row.
    lToppicCaption->setText(tervio::ToQString(ProductName));
    lProductName->setText(tervio::ToQString(ProductName));
    lCompanyName->setText(tervio::ToQString(CompanyName));
    lLegalCopyright->setText(tervio::ToQString(LegalCopyright));
    lFileVersion->setText(tervio::ToQString(FileVersion));
    lHomepage->setText(tervio::ToQString(Homepage));
    lHotlineTel->setText(tervio::ToQString(HotlinePhone));
    // The icon gives its image at the label's 32 by 32 size; an empty icon gives a null pixmap,
    // and the label then shows nothing.
    iProgIcon->setPixmap(Icon.pixmap(32, 32));
}

void TfQelAboutWindow::ShowInfo(const QIcon& Icon, const std::string& CompanyName, const std::string& LegalCopyright,
                                const std::string& ProductName, const std::string& FileVersion,
                                const std::string& Homepage, const std::string& HotlinePhone) {
    Fill(Icon, CompanyName, LegalCopyright, ProductName, FileVersion, Homepage, HotlinePhone);
    if (parentWidget()) {
        // Centred on the main window.
        const QRect owner = parentWidget()->window()->frameGeometry();
        // This places the dialog's centre on the owner's centre. With the owner's centre at (500,
        // 400) and this rect's centre at (172, 99), the dialog moves to (328, 301).
        move(owner.center() - rect().center());
    }
    exec();
}

// accept ends exec with Accepted; ShowInfo does not look at the result.
void TfQelAboutWindow::bOKClick() { accept(); }
