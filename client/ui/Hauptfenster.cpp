/*
 * Builds the client's fixed-size main window and binds it to the client's behaviour through
 * Control identifiers. Each command lives in a QAction. Menu items and buttons that show a command
 * sit in maps with their own enabled and visible flags, and Follow refreshes them whenever the
 * action changes. The setters look a Control up in actions, bound items, buttons and own items, in
 * that order, so one identifier works whatever it names. Commands run through the client's
 * RunHandler. Ending goes through Terminate, which also covers a request made before the message
 * loop starts.
 */
#include "client/ui/Hauptfenster.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

#include "client/About.h"
#include "client/Settings.h"
#include "client/ui/Dialogs.h"
#include "client/ui/Nachrichtenfenster.h"
#include "client/ui/Pictures.h"
#include "client/ui/QelAboutWindow.h"
#include "client/ui/Statistikfenster.h"
#include "client/ui/UpdateFenster.h"
#include "common/qt/FormTranslation.h"
#include "common/qt/MyMethodsQt.h"
#include "common/qt/QtText.h"
#include "common/qt/StatusBar.h"
#include "platform/AppInstances.h"
#include "platform/Text.h"
#include "platform/VersionInfo.h"

using client::Control;

namespace {

// The client area is 496 wide and 107 + 35 = 142 high. The button row starts right below the
// picture area.
constexpr int ClientWidth = 496;
constexpr int PictureAreaHeight = 107;
constexpr int ButtonRowHeight = 35;
constexpr int StatusBarHeight = 20;
constexpr int ButtonHeight = 25;
constexpr int ButtonMarginLeft = 3, ButtonMarginTop = 4, ButtonMarginRight = 2;
// The first status panel returns to the ready text 2 seconds after a timed message.
constexpr int StatusTimerMs = 2000;

QString Caption(const char* german) { return tervio::ToQString(platform::Ansi(german)); }

}  // namespace

// The child widgets are built before client_.SetUi(this), so the behaviour is handed a complete
// window.
TfHauptfenster::TfHauptfenster(client::TClient& client, QWidget* parent) : QMainWindow(parent), client_(client) {
    setObjectName("fHauptfenster");
    setWindowTitle(QStringLiteral("Tervio-Client"));
    setWindowIcon(clientui::ProgramIcon());
    // A fixed window with a title bar, its system menu, minimise and close boxes.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The system's general font at 8 points, which every child widget inherits.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    setFont(font);

    auto* area = new QWidget(this);
    area->setObjectName("ClientArea");
    area->setFixedSize(ClientWidth, PictureAreaHeight + ButtonRowHeight);
    setCentralWidget(area);
    iBild = new QLabel(area);
    iBild->setObjectName("iBild");
    // A 3-pixel inset inside the 496 × 107 picture area. Scaled contents stretch any loaded
    // picture to 490 × 104.
    iBild->setGeometry(3, 3, 490, 104);
    iBild->setScaledContents(true);
    iBild->setPixmap(clientui::BuiltInMainPicture());

    // Single-shot: each timed status restarts it, and it fires once to put back the ready text.
    tStatusChange = new QTimer(this);
    tStatusChange->setObjectName("tStatusChange");
    tStatusChange->setSingleShot(true);
    tStatusChange->setInterval(StatusTimerMs);
    connect(tStatusChange, &QTimer::timeout, this, &TfHauptfenster::tStatusChangeTimer);

    // Actions come first. Menus and buttons copy captions and states from actions_, and at()
    // throws for an action not yet added.
    BuildActions();
    BuildMenus();
    BuildButtons();
    BuildStatusBar();
    // With SetFixedSize the window takes its layout's size, so the menu and status bar add to the
    // fixed client area and the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    client_.SetUi(this);
}

// The timer is stopped before FormDestroy so that it cannot fire during shutdown. SetUi(nullptr)
// comes last, so FormDestroy still has the window to work with.
TfHauptfenster::~TfHauptfenster() {
    tStatusChange->stop();
    client_.FormDestroy();
    client_.SetUi(nullptr);
}

// --- Building -------------------------------------------------------------------------------------------------

QAction* TfHauptfenster::AddAction(Control control, const char* caption, bool enabled) {
    // Each action is stored under its Control. triggered runs the command through Run.
    auto* action = new QAction(Caption(caption), this);
    action->setEnabled(enabled);
    actions_[control] = action;
    // changed fires on text, enabled and visible changes, so a translation or SetEnabled on the
    // action reaches every widget bound to it.
    connect(action, &QAction::changed, this, [this, control] { Follow(control); });
    connect(action, &QAction::triggered, this, [this, control] { Run(control); });
    return action;
}

void TfHauptfenster::BuildActions() {
    // Sending, editing and the Varelo panel start disabled until SetEnabled turns them on.
    AddAction(Control::caSendBarcodes, "Barcodes &senden", false)->setObjectName("caSendBarcodes");
    AddAction(Control::caOpenDiary, "Barcodes &bearbeiten", false)->setObjectName("caOpenDiary");
    AddAction(Control::caFindScanner, "S&canner suchen", true)->setObjectName("caFindScanner");
    AddAction(Control::caShowStats, "Statistik ansehen...", true)->setObjectName("caShowStats");
    AddAction(Control::caShowHHMessages, "Nachrichten anzeigen", true)->setObjectName("caShowHHMessages");
    AddAction(Control::caScanVolumeSilent, "leise", true)->setObjectName("caScanVolumeSilent");
    AddAction(Control::caScanVolumeMiddle, "mittel", true)->setObjectName("caScanVolumeMiddle");
    AddAction(Control::caScanVolumeLoud, "laut", true)->setObjectName("caScanVolumeLoud");
    AddAction(Control::caCloseClient, "Beenden", true)->setObjectName("caCloseClient");
    AddAction(Control::caOpenFAQ, "FAQ öffnen", true)->setObjectName("caOpenFAQ");
    AddAction(Control::caSendHelpMail, "Mail an Hotline senden", true)->setObjectName("caSendHelpMail");
    AddAction(Control::caVareloPanel, "&Varelo Panel", false)->setObjectName("caVareloPanel");
}

QAction* TfHauptfenster::AddMenuItem(QMenu* menu, Control control, Control master) {
    // A bound item copies its master's caption now and on every change. Its click triggers the
    // master action, so the command always runs through Run, whichever widget was used.
    QAction* item = menu->addAction(actions_.at(master)->text());
    MenuItem bound;
    bound.master = master;
    bound.item = item;
    bound_items_[control] = bound;
    connect(item, &QAction::triggered, this, [this, master] { actions_.at(master)->trigger(); });
    // Applies the master's current enabled and visible state straight away.
    Follow(master);
    return item;
}

QAction* TfHauptfenster::AddOwnItem(QMenu* menu, Control control, const char* caption, bool checkable) {
    QAction* item = menu->addAction(Caption(caption));
    item->setCheckable(checkable);
    // Own items have no master action: they run their Control directly and are reached through
    // items_.
    items_[control] = item;
    connect(item, &QAction::triggered, this, [this, control] { Run(control); });
    return item;
}

QAction* TfHauptfenster::AddSeparator(QMenu* menu, Control control) {
    QAction* separator = menu->addSeparator();
    // Separators are stored so that SetVisible can hide them together with their neighbouring
    // items.
    items_[control] = separator;
    return separator;
}

void TfHauptfenster::BuildMenus() {
    // The menu bar belongs to the window, as its fixed layout expects, not to a desktop's global menu.
    menuBar()->setNativeMenuBar(false);
    QMenu* file = menuBar()->addMenu(Caption("Datei"));
    file->setObjectName("miFile");
    items_[Control::miFile] = file->menuAction();
    AddMenuItem(file, Control::miShowStats, Control::caShowStats);
    AddSeparator(file, Control::N1);
    AddMenuItem(file, Control::miShowNews, Control::caShowHHMessages);
    AddOwnItem(file, Control::miShowStartNews, "Nachrichten beim Start anzeigen", true);
    AddSeparator(file, Control::N2);
    QMenu* volume = file->addMenu(Caption("Lautstärke des Scanners"));
    volume->setObjectName("miScannerVolume");
    items_[Control::miScannerVolume] = volume->menuAction();
    // Radio items: one level at most is marked, and none while the scanner's level is not known.
    auto* levels = new QActionGroup(volume);
    levels->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const auto& [item, action] : {std::pair{Control::miVolumeSilent, Control::caScanVolumeSilent},
                                       std::pair{Control::miVolumeMiddle, Control::caScanVolumeMiddle},
                                       std::pair{Control::miVolumeLoud, Control::caScanVolumeLoud}}) {
        QAction* level = AddMenuItem(volume, item, action);
        // The menu item, not the action, is made checkable. SetChecked on the action forwards the
        // mark to it.
        level->setCheckable(true);
        levels->addAction(level);
    }
    AddSeparator(file, Control::N3);
    AddMenuItem(file, Control::miClose, Control::caCloseClient);

    QMenu* help = menuBar()->addMenu(Caption("Hilfe"));
    help->setObjectName("miHelp");
    items_[Control::miHelp] = help->menuAction();
    AddMenuItem(help, Control::miFindScanner, Control::caFindScanner);
    AddOwnItem(help, Control::miSWUpdate, "Nach Software Update suchen", false);
    AddOwnItem(help, Control::miScannerUpdate, "Nach Scanner Update suchen", false);
    AddSeparator(help, Control::N6);
    AddOwnItem(help, Control::menInfo, "Info", false);
    AddSeparator(help, Control::N5);
    AddMenuItem(help, Control::miShowFAQ, Control::caOpenFAQ);
    AddSeparator(help, Control::N4);
    AddMenuItem(help, Control::miSendMail, Control::caSendHelpMail);
    // Shown by the appearance switches only.
    for (const Control hidden : {Control::miFindScanner, Control::miSWUpdate, Control::miScannerUpdate, Control::N6})
        SetVisible(hidden, false);

    // The port menu has no parent menu. StatusBarMouseDown fills it anew and pops it up at the
    // cursor.
    menPortSelect = new QMenu(this);
    menPortSelect->setObjectName("menPortSelect");
}

void TfHauptfenster::BuildButtons() {
    pButtons = new QWidget(centralWidget());
    pButtons->setObjectName("pButtons");
    pButtons->setGeometry(0, PictureAreaHeight, ClientWidth, ButtonRowHeight);
    // Each button names its master action, and clicking it triggers that action, just as the bound
    // menu items do.
    const std::pair<Control, Control> buttons[] = {
        {Control::btnVareloPanel, Control::caVareloPanel},
        {Control::btnSendBarcodes, Control::caSendBarcodes},
        {Control::btnOpenDiary, Control::caOpenDiary},
        {Control::btnFindScanner, Control::caFindScanner},
    };
    for (const auto& [control, master] : buttons) {
        auto* button = new QPushButton(pButtons);
        ButtonItem item;
        item.master = master;
        item.button = button;
        buttons_[control] = item;
        connect(button, &QPushButton::clicked, this, [this, master] { actions_.at(master)->trigger(); });
        Follow(master);
    }
    // at() would throw for a missing entry, so after the loop these four pointers are never null.
    btnVareloPanel = buttons_.at(Control::btnVareloPanel).button;
    btnSendBarcodes = buttons_.at(Control::btnSendBarcodes).button;
    btnOpenDiary = buttons_.at(Control::btnOpenDiary).button;
    btnFindScanner = buttons_.at(Control::btnFindScanner).button;
    btnVareloPanel->setObjectName("btnVareloPanel");
    btnSendBarcodes->setObjectName("btnSendBarcodes");
    btnOpenDiary->setObjectName("btnOpenDiary");
    btnFindScanner->setObjectName("btnFindScanner");
    // Shown by its switch only.
    SetVisible(Control::btnVareloPanel, false);
}

void TfHauptfenster::BuildStatusBar() {
    sbStatus = new TStatusBar(this);
    sbStatus->setObjectName("sbStatus");
    sbStatus->setFixedHeight(StatusBarHeight);
    // Four panels: a 396-pixel centred status text, two panels starting at width 0, and a
    // 100-pixel panel. ShowSearchProgress places the progress bar in panel 1.
    sbStatus->Panels.Add(396).Alignment = Qt::AlignHCenter;
    sbStatus->Panels.Add(0);
    sbStatus->Panels.Add(0);
    sbStatus->Panels.Add(100);
    setStatusBar(sbStatus);
    // The filter lets eventFilter see clicks on the status bar, which open the port menu.
    sbStatus->installEventFilter(this);
    barScannerFind = new QProgressBar(sbStatus);
    barScannerFind->setObjectName("barScannerFind");
    barScannerFind->setFixedSize(100, 17);
    barScannerFind->setTextVisible(false);
    barScannerFind->hide();
}

// --- Following the actions ----------------------------------------------------------------------------------------

void TfHauptfenster::Follow(Control master) {
    // A bound widget is enabled only when both its master action and its own flag allow it, and
    // the same holds for visibility. For example, SetEnabled(btnOpenDiary, false) keeps the button
    // disabled while caOpenDiary stays enabled.
    const QAction* action = actions_.at(master);
    for (auto& [control, bound] : bound_items_) {
        if (bound.master != master) continue;
        bound.item->setText(action->text());
        bound.item->setEnabled(action->isEnabled() && bound.ownEnabled);
        bound.item->setVisible(action->isVisible() && bound.ownVisible);
    }
    bool buttons = false;
    for (auto& [control, bound] : buttons_) {
        if (bound.master != master) continue;
        // A caption set by SetButtonCaption overrides the action's text. An empty one falls back
        // to the action's text.
        bound.button->setText(bound.caption.empty() ? action->text() : tervio::ToQString(bound.caption));
        bound.button->setEnabled(action->isEnabled() && bound.ownEnabled);
        bound.button->setVisible(action->isVisible() && bound.ownVisible);
        buttons = true;
    }
    // Buttons are moved only when the change touched one, since the number of visible buttons
    // decides their width.
    if (buttons) LayoutButtons();
}

// Example: with Varelo hidden and the other three visible, w = ButtonWidth(3). Send goes at x=3,
// Find at 496-2-w, and Diary at 496-2-w-3-2-w = 489-2w.
void TfHauptfenster::LayoutButtons() {
    int visible = 0;
    for (const auto& [control, bound] : buttons_)
        if (IsVisible(control)) ++visible;
    // The width depends only on how many buttons are visible.
    const int width = client::TClient::ButtonWidth(visible);
    // The first two stand from the left, the other two from the right edge, each with its margins.
    int left = 0;
    for (const Control control : {Control::btnVareloPanel, Control::btnSendBarcodes}) {
        if (!IsVisible(control)) continue;
        buttons_.at(control).button->setGeometry(left + ButtonMarginLeft, ButtonMarginTop, width, ButtonHeight);
        left += ButtonMarginLeft + width + ButtonMarginRight;
    }
    int right = ClientWidth;
    for (const Control control : {Control::btnFindScanner, Control::btnOpenDiary}) {
        if (!IsVisible(control)) continue;
        const int x = right - ButtonMarginRight - width;
        buttons_.at(control).button->setGeometry(x, ButtonMarginTop, width, ButtonHeight);
        right = x - ButtonMarginLeft;
    }
}

void TfHauptfenster::RestoreChecks() {
    // A checkable item changes its mark when clicked; the mark is the behaviour's to set.
    for (auto& [control, bound] : bound_items_)
        if (bound.item->isCheckable()) bound.item->setChecked(IsChecked(control));
    for (auto& [control, item] : items_)
        if (item->isCheckable()) item->setChecked(IsChecked(control));
}

void TfHauptfenster::SyncAfterTranslation() {
    // The translation went over the items and buttons too; they show their actions' translated captions.
    for (const auto& [control, action] : actions_) Follow(control);
}

// Buttons have no QAction and yield nullptr here, so callers check buttons_ first.
QAction* TfHauptfenster::ActionOf(Control control) const {
    if (const auto a = actions_.find(control); a != actions_.end()) return a->second;
    if (const auto b = bound_items_.find(control); b != bound_items_.end()) return b->second.item;
    if (const auto i = items_.find(control); i != items_.end()) return i->second;
    return nullptr;
}

// --- Creation, other windows, other instances ------------------------------------------------------------------

std::string TfHauptfenster::Sender() const { return metaObject()->className(); }

// The client runs the creation steps and calls back into these four hooks in its own order. The
// window supplies only the toolkit work.
void TfHauptfenster::FormCreate(const std::string& catalogue) {
    client::TClient::TFormSteps steps;
    steps.TranslateForm = [this] {
        tervio::TranslateComponent(this);
        SyncAfterTranslation();
    };
    steps.SetCaption = [this] { setWindowTitle(QStringLiteral("Tervio-Client")); };
    steps.LoadPicture = [this](const std::string& path) { LoadPicture(path); };
    steps.ShowWindow = [this] {
        show();
        // The window appears now, not once the start-up work after it (the scanner search, the other windows)
        // is done: the request to show it goes out to the display at once.
        QGuiApplication::sync();
    };
    client_.FormCreate(catalogue, steps);
}

void TfHauptfenster::LoadPicture(const std::string& path) {
    // The path is read as Latin-1 only to take its extension. ReadPicture gets the original bytes.
    const QString extension = QFileInfo(QString::fromLatin1(path)).suffix().toLower();
    const char* format = nullptr;
    if (extension == "bmp") {
        format = "bmp";
    } else if (extension == "ico") {
        format = "ico";
    } else if (extension == "jpg" || extension == "jpeg") {
        format = "jpeg";
    } else if (extension == "wmf" || extension == "emf") {
        // An unsupported extension throws before anything is read, so iBild keeps the picture it
        // has.
        throw std::runtime_error("Metafile pictures cannot be shown: " + path);
    } else {
        throw std::runtime_error("Unknown picture file extension: " + path);
    }
    QPixmap picture;
    std::string error;
    // A read failure also throws, with the reader's message. Only a picture that was read
    // successfully replaces the current one.
    if (!clientui::ReadPicture(path, picture, format, &error))
        throw std::runtime_error("Picture " + path + " not read: " + error);
    iBild->setPixmap(picture);
}

// Any of these may be null when its creation failed. ShowStatistics and ShowAboutWindow check for
// that.
void TfHauptfenster::SetWindows(TfNachrichten* news, TfQelAboutWindow* about, TfStatistik* statistics,
                                TfrmUpdateWindow* update) {
    fNachrichten_ = news;
    fQelAboutWindow_ = about;
    fStatistik_ = statistics;
    frmUpdateWindow_ = update;
}

// Calling it again replaces the notifier. Null instances or a negative descriptor leave no
// notifier, and later starts then go unnoticed.
void TfHauptfenster::WatchInstances(platform::AppInstances* instances) {
    instances_ = instances;
    delete instance_notifier_;
    instance_notifier_ = nullptr;
    if (!instances_ || instances_->Descriptor() < 0) return;
    instance_notifier_ = new QSocketNotifier(instances_->Descriptor(), QSocketNotifier::Read, this);
    connect(instance_notifier_, &QSocketNotifier::activated, this, [this] {
        // The command line itself means nothing to a running client.
        if (!instances_->TakeCommandLines().empty()) BringMainWindowToFront();
    });
}

// --- Handlers -------------------------------------------------------------------------------------------------------

void TfHauptfenster::Run(Control command) {
    // RestoreChecks first undoes the mark the toolkit just toggled. The command then runs inside
    // the client's RunHandler, with this window's class name as sender.
    RestoreChecks();
    client_.RunHandler(Sender(), [this, command] { client_.Execute(command); });
}

void TfHauptfenster::tStatusChangeTimer() {
    tStatusChange->stop();
    sbStatus->Panels[0].Text = client_.Texts.Ready;
}

// The close is accepted and passed to Terminate, so closing the window ends the client in the same
// way as a termination request.
void TfHauptfenster::closeEvent(QCloseEvent* event) {
    event->accept();
    Terminate();
}

bool TfHauptfenster::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sbStatus && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Only the button and the x position reach the behaviour. From these and the bar's width
        // it decides whether the port menu opens.
        StatusBarMouseDown(mouse->button() == Qt::RightButton, static_cast<int>(mouse->position().x()));
    }
    // The event is passed on in every case, so the status bar still receives the press.
    return QMainWindow::eventFilter(watched, event);
}

void TfHauptfenster::StatusBarMouseDown(bool rightButton, int x) {
    client_.RunHandler(Sender(), [&] {
        if (!client_.Search.PortMenuWanted(rightButton, x, sbStatus->width())) return;
        // The menu is rebuilt from the current port list on each click. clear() deletes the
        // previous entries.
        menPortSelect->clear();
        for (const std::string& caption : client_.Search.PortMenuItems()) {
            QAction* item = menPortSelect->addAction(tervio::ToQString(caption));
            // caption is captured by value because the lambda outlives both this loop and the
            // PortMenuItems result.
            connect(item, &QAction::triggered, this, [this, caption] {
                client_.RunHandler(Sender(), [&] { client_.ExecutePortMenuItem(caption); });
            });
        }
        menPortSelect->popup(QCursor::pos());
    });
}

// --- ClientUi ----------------------------------------------------------------------------------------------------------

void TfHauptfenster::SetStatus(const std::string& text, bool timed) {
    // Any pending reset is cancelled first, so an earlier timed message never overwrites an
    // untimed one. A new reset starts only when TimedStatusbar is set.
    tStatusChange->stop();
    sbStatus->Panels[0].Text = text;
    if (timed && client_.Settings.TimedStatusbar) tStatusChange->start();
}

void TfHauptfenster::SetPanelText(int panel, const std::string& text) {
    // Out-of-range panel numbers are ignored, as in the other panel methods.
    if (panel >= 0 && panel < sbStatus->Panels.Count()) sbStatus->Panels[panel].Text = text;
}

void TfHauptfenster::SetPanelWidth(int panel, int width) {
    if (panel < 0 || panel >= sbStatus->Panels.Count()) return;
    sbStatus->Panels[panel].Width = width;
    // The bar is told of the new width so that it lays its panels out again.
    sbStatus->PanelsChanged();
}

int TfHauptfenster::PanelWidth(int panel) const {
    return panel >= 0 && panel < sbStatus->Panels.Count() ? sbStatus->Panels[panel].Width : 0;
}

void TfHauptfenster::ShowSearchProgress(bool shown) {
    if (shown) {
        MyMethods::PlaceInStatusPanel(sbStatus, 1, barScannerFind, 2);
        barScannerFind->show();
    } else {
        barScannerFind->hide();
    }
}

void TfHauptfenster::SetSearchProgress(int maximum, int position) {
    // A range of 0 to 0 would turn the bar into a running busy indicator; with nothing to count it stays empty.
    barScannerFind->setRange(0, std::max(maximum, 1));
    barScannerFind->setValue(position);
}

client::BoxResult TfHauptfenster::ShowBox(const client::BoxRequest& box) { return clientui::ShowBox(this, box); }

// Calls nest: each busy call pushes a wait cursor and each non-busy call pops one. An unmatched
// non-busy call is ignored, so busy_ never drops below zero.
void TfHauptfenster::SetBusy(bool busy) {
    if (busy) {
        ++busy_;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (busy_ > 0) {
        --busy_;
        QApplication::restoreOverrideCursor();
    }
}

bool TfHauptfenster::ChooseFile(const std::string& title, const std::string& filter, std::string& fileName) {
    return clientui::ChooseFile(this, title, filter, fileName);
}

void TfHauptfenster::SetEnabled(Control control, bool enabled) {
    // The first map holding the Control wins, and an unknown Control does nothing. For bound items
    // and buttons only the own flag changes, and Follow combines it with the action's state.
    if (const auto a = actions_.find(control); a != actions_.end()) {
        a->second->setEnabled(enabled);
    } else if (const auto b = bound_items_.find(control); b != bound_items_.end()) {
        b->second.ownEnabled = enabled;
        Follow(b->second.master);
    } else if (const auto n = buttons_.find(control); n != buttons_.end()) {
        n->second.ownEnabled = enabled;
        Follow(n->second.master);
    } else if (const auto i = items_.find(control); i != items_.end()) {
        i->second->setEnabled(enabled);
    }
}

bool TfHauptfenster::IsEnabled(Control control) const {
    // A button's state is its own flag and its action's together, as Follow sets it. A bound
    // item's QAction already holds that combination.
    if (const auto n = buttons_.find(control); n != buttons_.end())
        return n->second.ownEnabled && actions_.at(n->second.master)->isEnabled();
    const QAction* action = ActionOf(control);
    return action && action->isEnabled();
}

void TfHauptfenster::SetChecked(Control control, bool checked) {
    // The wanted mark is recorded for every Control, even one without a checkable widget.
    // IsChecked and RestoreChecks answer from checked_, not from the widgets.
    checked_[control] = checked;
    if (actions_.count(control)) {
        // An action's mark shows on the menu items that show it.
        for (auto& [item, bound] : bound_items_)
            if (bound.master == control) SetChecked(item, checked);
        return;
    }
    // Only checkable widgets show the mark. For any other the checked_ entry alone records it.
    if (QAction* action = ActionOf(control); action && action->isCheckable()) action->setChecked(checked);
}

bool TfHauptfenster::IsChecked(Control control) const {
    const auto it = checked_.find(control);
    return it != checked_.end() && it->second;
}

// Same lookup order and own-flag rule as SetEnabled.
void TfHauptfenster::SetVisible(Control control, bool visible) {
    if (const auto a = actions_.find(control); a != actions_.end()) {
        a->second->setVisible(visible);
    } else if (const auto b = bound_items_.find(control); b != bound_items_.end()) {
        b->second.ownVisible = visible;
        Follow(b->second.master);
    } else if (const auto n = buttons_.find(control); n != buttons_.end()) {
        n->second.ownVisible = visible;
        Follow(n->second.master);
    } else if (const auto i = items_.find(control); i != items_.end()) {
        i->second->setVisible(visible);
    }
}

bool TfHauptfenster::IsVisible(Control control) const {
    // Visibility is read from the flags, not from the button widget. A widget reports hidden while
    // the window is not yet shown, which is when BuildButtons first lays the buttons out.
    if (const auto n = buttons_.find(control); n != buttons_.end())
        return n->second.ownVisible && actions_.at(n->second.master)->isVisible();
    if (const auto b = bound_items_.find(control); b != bound_items_.end())
        return b->second.ownVisible && actions_.at(b->second.master)->isVisible();
    const QAction* action = ActionOf(control);
    return action && action->isVisible();
}

void TfHauptfenster::SetButtonCaption(Control button, const std::string& caption) {
    const auto n = buttons_.find(button);
    if (n == buttons_.end()) return;
    // The caption survives translations: Follow prefers it to the action's text until it is set
    // empty again.
    n->second.caption = caption;
    Follow(n->second.master);
}

void TfHauptfenster::SetMainWindowEnabled(bool enabled) {
    // The window's own controls only: disabling the window itself would disable every window it owns with
    // it, the update window and a news window that opens modally meanwhile (news read anew after an
    // update) among them, and nothing could close that one any more.
    for (QWidget* part : {centralWidget(), static_cast<QWidget*>(menuBar()), static_cast<QWidget*>(sbStatus)})
        if (part) part->setEnabled(enabled);
}

void TfHauptfenster::BringMainWindowToFront() {
    // A window that is gone while its client still runs would leave the household nothing to end it with,
    // and every later start would hand over to it.
    if (!isVisible() && !termination_requested_) show();
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

void TfHauptfenster::Terminate() {
    // A request that comes before the message loop runs (the window closed during the scanner search of
    // the creation step) would be lost with the loop's quit alone: it is kept for RunMessageLoop, and the
    // search stops at its next port.
    termination_requested_ = true;
    client_.RequestEnd();
    // Queued: the running handler finishes its remaining steps first. Every loop ends, not only the
    // application's: before that one runs, a window shown modally at start (the news) would otherwise keep an
    // ending client alive, and one shown after the request returns at once.
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void TfHauptfenster::RunMessageLoop() {
    // When Terminate ran during FormCreate, the loop is skipped entirely and main goes straight on
    // to destroy the windows.
    if (!termination_requested_) QApplication::exec();
}

void TfHauptfenster::SetMainWindowPosition(int left, int top) {
    // Before it is first shown the window still has the toolkit's default size; its layout gives it its
    // fixed one.
    if (layout()) layout()->activate();
    // The larger of the frame size and the widget size is used, so the window is never measured
    // smaller than its content.
    const QSize size = frameGeometry().size().expandedTo(this->size());
    const QRect wanted(QPoint(left, top), size);
    QScreen* best = nullptr;
    qint64 bestArea = 0;
    // The screen sharing the largest area with the wanted rectangle wins. Example: a 496-wide
    // window at x=1800 on two 1920-wide screens side by side covers 120 pixels of the first and
    // 376 of the second, so the second is chosen.
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect common = wanted.intersected(screen->availableGeometry());
        const qint64 area = static_cast<qint64>(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    // A position that lies off every screen falls back to the primary screen.
    if (!best) best = QGuiApplication::primaryScreen();
    if (!best) {
        move(left, top);
        return;
    }
    // Wholly on the screen that shows most of it (or the primary one), so that its title bar can be reached.
    const QRect screen = best->availableGeometry();
    // For example, on a 1920-wide screen a 496-wide window may start at x from 0 to 1424:
    // left=1600 becomes 1424 and left=-50 becomes 0. A window wider than the screen keeps its left
    // edge on screen.
    const int x = std::max(screen.left(), std::min(left, screen.right() + 1 - size.width()));
    const int y = std::max(screen.top(), std::min(top, screen.bottom() + 1 - size.height()));
    move(x, y);
}

void TfHauptfenster::GetMainWindowPosition(int& left, int& top) const {
    // pos() is the frame's top-left, the same point move() sets, so a position read here and
    // passed back to SetMainWindowPosition lands in the same place.
    left = pos().x();
    top = pos().y();
}

void TfHauptfenster::ShowNewsWindow() {
    // Through the news behaviour, which knows its window from the window's creation on: the menu may open it
    // while the news of the start are still being read, before the windows are handed to this one.
    client_.News.ShowNews();
}

void TfHauptfenster::ShowStatistics(const std::vector<std::string>& lines) {
    // Does nothing when the statistics window failed to be created.
    if (fStatistik_) fStatistik_->ShowLines(lines);
}

void TfHauptfenster::ShowAboutWindow(const std::string& homepage, const std::string& hotlinePhone) {
    if (!fQelAboutWindow_) return;
    const client::TAboutInfo info = client::ReadAboutInfo(platform::RunningProgramPath());
    fQelAboutWindow_->ShowInfo(windowIcon(), info.CompanyName, info.LegalCopyright, info.ProductName, info.FileVersion,
                               homepage, hotlinePhone);
}
