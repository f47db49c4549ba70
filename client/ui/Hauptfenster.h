#pragma once
// The client's main window: its picture, button row, menus and four-panel status bar, and the wiring of every
// action to the client's behaviour. It is the client's ClientUi.

#include <QMainWindow>
#include <map>
#include <string>
#include <vector>

#include "client/Client.h"
#include "client/ClientUi.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSocketNotifier;
class QTimer;
class TStatusBar;
class TfNachrichten;
class TfQelAboutWindow;
class TfStatistik;
class TfrmUpdateWindow;

namespace platform {
class AppInstances;
}

class TfHauptfenster : public QMainWindow, public client::ClientUi {
    Q_OBJECT
public:
    explicit TfHauptfenster(client::TClient& client, QWidget* parent = nullptr);
    // The destruction step: the user settings are written.
    ~TfHauptfenster() override;

    // The creation step; catalogue is the command line's first parameter.
    void FormCreate(const std::string& catalogue);
    // The windows created after this one.
    void SetWindows(TfNachrichten* news, TfQelAboutWindow* about, TfStatistik* statistics, TfrmUpdateWindow* update);
    // Comes to the front whenever a later instance hands over its command line.
    void WatchInstances(platform::AppInstances* instances);
    // Runs the message loop until the client is asked to end. Asked already (the window closed while the
    // creation step still ran, before any loop), it does not run it at all: the client ends at once.
    void RunMessageLoop();
    bool TerminationRequested() const { return termination_requested_; }

    client::TClient& Client() { return client_; }

    // --- Components ------------------------------------------------------------------------------------------
    QLabel* iBild = nullptr;
    QWidget* pButtons = nullptr;
    QPushButton* btnVareloPanel = nullptr;
    QPushButton* btnSendBarcodes = nullptr;
    QPushButton* btnOpenDiary = nullptr;
    QPushButton* btnFindScanner = nullptr;
    TStatusBar* sbStatus = nullptr;
    QProgressBar* barScannerFind = nullptr;
    QTimer* tStatusChange = nullptr;
    QMenu* menPortSelect = nullptr;
    // The action, menu item, separator or menu (its menu action) behind a control; nullptr for a button.
    QAction* ActionOf(client::Control control) const;

    // --- ClientUi ----------------------------------------------------------------------------------------------
    void SetStatus(const std::string& text, bool timed) override;
    void SetPanelText(int panel, const std::string& text) override;
    void SetPanelWidth(int panel, int width) override;
    int PanelWidth(int panel) const override;
    void ShowSearchProgress(bool shown) override;
    void SetSearchProgress(int maximum, int position) override;
    client::BoxResult ShowBox(const client::BoxRequest& box) override;
    void SetBusy(bool busy) override;
    bool ChooseFile(const std::string& title, const std::string& filter, std::string& fileName) override;
    void SetEnabled(client::Control control, bool enabled) override;
    bool IsEnabled(client::Control control) const override;
    void SetChecked(client::Control control, bool checked) override;
    bool IsChecked(client::Control control) const override;
    void SetVisible(client::Control control, bool visible) override;
    bool IsVisible(client::Control control) const override;
    void SetButtonCaption(client::Control button, const std::string& caption) override;
    void SetMainWindowEnabled(bool enabled) override;
    void BringMainWindowToFront() override;
    void Terminate() override;
    void SetMainWindowPosition(int left, int top) override;
    void GetMainWindowPosition(int& left, int& top) const override;
    void ShowNewsWindow() override;
    void ShowAboutWindow(const std::string& homepage, const std::string& hotlinePhone) override;
    void ShowStatistics(const std::vector<std::string>& lines) override;

    // --- Handlers ------------------------------------------------------------------------------------------------
    void tStatusChangeTimer();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A menu item or button that shows an action: it follows the action's caption, and is enabled and shown
    // only while both the action and the item itself are.
    struct Bound {
        client::Control master;
        bool ownEnabled = true;
        bool ownVisible = true;
    };
    struct ButtonItem : Bound {
        QPushButton* button = nullptr;
        std::string caption;  // its own caption; empty: the action's
    };
    struct MenuItem : Bound {
        QAction* item = nullptr;
    };

    void BuildActions();
    void BuildMenus();
    void BuildButtons();
    void BuildStatusBar();
    QAction* AddAction(client::Control control, const char* caption, bool enabled);
    QAction* AddMenuItem(QMenu* menu, client::Control control, client::Control master);
    QAction* AddOwnItem(QMenu* menu, client::Control control, const char* caption, bool checkable);
    QAction* AddSeparator(QMenu* menu, client::Control control);
    void Run(client::Control command);
    void Follow(client::Control master);
    void LayoutButtons();
    void RestoreChecks();
    void SyncAfterTranslation();
    void LoadPicture(const std::string& path);
    void StatusBarMouseDown(bool rightButton, int x);
    std::string Sender() const;

    client::TClient& client_;
    std::map<client::Control, QAction*> actions_;
    std::map<client::Control, QAction*> items_;  // menu items of their own, separators, menus
    std::map<client::Control, MenuItem> bound_items_;
    std::map<client::Control, ButtonItem> buttons_;
    std::map<client::Control, bool> checked_;
    int busy_ = 0;
    TfNachrichten* fNachrichten_ = nullptr;
    TfQelAboutWindow* fQelAboutWindow_ = nullptr;
    TfStatistik* fStatistik_ = nullptr;
    TfrmUpdateWindow* frmUpdateWindow_ = nullptr;
    bool termination_requested_ = false;
    platform::AppInstances* instances_ = nullptr;
    QSocketNotifier* instance_notifier_ = nullptr;
};
