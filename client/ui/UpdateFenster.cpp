/*
 * Builds the modeless update dialog and ties it to the client's update run. The constructor lays
 * out a picture above a bottom strip that holds a one-panel status line, a progress bar and the
 * cancel button. FormCreate then translates the window, sets the title from the run, registers the
 * window with the run and calls the run's own creation step. From then on, the run drives the
 * window through the UpdateWindowUi methods, and a press on cancel goes back to the run. The
 * destructor unregisters the window.
 */
#include "client/ui/UpdateFenster.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "client/Client.h"
#include "client/ui/Pictures.h"
#include "common/qt/FormTranslation.h"
#include "common/qt/QtText.h"
#include "common/qt/StatusBar.h"

namespace {

constexpr int kClientWidth = 496;
constexpr int kClientHeight = 152;

// The picture that comes with the window: the product's colour and name.
QPixmap BuiltInPicture(const QSize& size) {
    QPixmap picture(size);
    // The picture is filled in the brand colour before the centred white name is drawn onto it.
    picture.fill(clientui::BrandColour());
    QPainter painter(&picture);
    QFont font("Tahoma");
    font.setPixelSize(24);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Tervio-Client Update"));
    return picture;
}

}  // namespace

TfrmUpdateWindow::TfrmUpdateWindow(client::TClient& client, QWidget* parent) : QDialog(parent), client_(client) {
    setObjectName("frmUpdateWindow");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(false);
    QFont font("Tahoma");
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(kClientWidth, kClientHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    imgUpdateBitmap = new QLabel(this);
    imgUpdateBitmap->setObjectName("imgUpdateBitmap");
    imgUpdateBitmap->setAlignment(Qt::AlignCenter);
    // Scaled contents stretch any picture that SetPicture loads later to the label's size.
    imgUpdateBitmap->setScaledContents(true);
    // The built-in picture matches the picture area: 496 - 8 = 488 wide after the 4-pixel margins,
    // and 152 - 42 - 8 = 102 high below them and the 42-pixel bottom strip.
    imgUpdateBitmap->setPixmap(BuiltInPicture(QSize(kClientWidth - 8, kClientHeight - 42 - 8)));
    auto* pictureArea = new QHBoxLayout;
    pictureArea->setContentsMargins(4, 4, 4, 4);
    pictureArea->addWidget(imgUpdateBitmap);
    layout->addLayout(pictureArea, 1);

    panBottom = new QWidget(this);
    panBottom->setObjectName("panBottom");
    panBottom->setFixedHeight(42);
    auto* bottom = new QHBoxLayout(panBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);

    panProgress = new QWidget(panBottom);
    panProgress->setObjectName("panProgress");
    auto* progress = new QVBoxLayout(panProgress);
    progress->setContentsMargins(4, 2, 2, 2);
    progress->setSpacing(1);
    barTextMessage = new TStatusBar(panProgress);
    barTextMessage->setObjectName("barTextMessage");
    // The status bar gets one panel, which SetMessage writes to as Panels[0].
    barTextMessage->Panels.Add(-1);
    barProgress = new QProgressBar(panProgress);
    barProgress->setObjectName("barProgress");
    barProgress->setFixedHeight(17);
    // This range of 0 to 100 matches the clamp in SetProgress. The bar starts disabled until the
    // run calls SetProgressEnabled.
    barProgress->setRange(0, 100);
    barProgress->setValue(0);
    barProgress->setTextVisible(false);
    barProgress->setEnabled(false);
    progress->addWidget(barTextMessage);
    progress->addWidget(barProgress);
    bottom->addWidget(panProgress, 1);

    panButton = new QWidget(panBottom);
    panButton->setObjectName("panButton");
    panButton->setFixedWidth(87);
    auto* buttonArea = new QHBoxLayout(panButton);
    buttonArea->setContentsMargins(6, 8, 6, 9);
    btnCancel = new QPushButton(QStringLiteral("Abbrechen"), panButton);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setFixedSize(75, 25);
    // With auto-default off, Enter does not press cancel.
    btnCancel->setAutoDefault(false);
    buttonArea->addWidget(btnCancel);
    bottom->addWidget(panButton);
    layout->addWidget(panBottom);

    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    FormCreate();
}

// The window is unregistered so that the run keeps no pointer to a destroyed window.
TfrmUpdateWindow::~TfrmUpdateWindow() { client_.UpdateRun.SetWindow(nullptr); }

void TfrmUpdateWindow::FormCreate() {
    tervio::TranslateComponent(this);
    setWindowTitle(tervio::ToQString(client_.UpdateRun.Caption()));
    // The run is given the window before its creation step runs, so any calls that step makes on
    // the window reach this one.
    client_.UpdateRun.SetWindow(this);
    client_.UpdateRun.FormCreate();
}

void TfrmUpdateWindow::btnCancelClick() { client_.UpdateRun.btnCancelClick(); }

void TfrmUpdateWindow::ShowWindow() {
    // The window is centred on the parent's frame when there is a parent; otherwise it keeps its
    // position.
    if (QWidget* main = parentWidget()) move(main->frameGeometry().center() - rect().center());
    // The check disables the main window while this one is shown, and Qt disables the windows a window
    // owns with it: this one must still take a press on its cancel button.
    setEnabled(true);
    show();
}

void TfrmUpdateWindow::HideWindow() { hide(); }

bool TfrmUpdateWindow::IsWindowVisible() const { return isVisible(); }

void TfrmUpdateWindow::SetMessage(const std::string& text) { barTextMessage->Panels[0].Text = text; }

// Out-of-range values are pinned: 130 shows as 100, and -5 shows as 0.
void TfrmUpdateWindow::SetProgress(int percent) { barProgress->setValue(std::clamp(percent, 0, 100)); }

void TfrmUpdateWindow::SetProgressEnabled(bool enabled) { barProgress->setEnabled(enabled); }

void TfrmUpdateWindow::SetCancelEnabled(bool enabled) { btnCancel->setEnabled(enabled); }

void TfrmUpdateWindow::SetPicture(const std::string& path) {
    QPixmap picture;
    // On a failed read, the current picture stays, whether built-in or an earlier one, and the
    // reason is dropped.
    if (clientui::ReadPicture(path, picture)) imgUpdateBitmap->setPixmap(picture);
}
