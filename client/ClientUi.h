#pragma once
// What the client's behaviour asks of its main window: status texts, boxes and questions, the busy cursor,
// the enabled, checked and visible states of actions, buttons and menu items, and the file dialog. The main
// window implements it; tests implement it by recording and answering, and so drive whole workflows without a
// display. Waits and letting pending window messages run go through platform::GetClock(), not through here.
//
// Texts are Windows-1252 byte strings, translated by the caller where the user sees them.

#include <string>
#include <vector>

namespace client {

// The main window's actions, buttons and menu items whose state the behaviour sets or reads. A button bound
// to an action follows the action; the button itself can still be disabled apart from it.
enum class Control {
    // actions
    caSendBarcodes,
    caOpenDiary,
    caFindScanner,
    caShowStats,
    caShowHHMessages,
    caScanVolumeSilent,
    caScanVolumeMiddle,
    caScanVolumeLoud,
    caCloseClient,
    caOpenFAQ,
    caSendHelpMail,
    caVareloPanel,
    // buttons
    btnVareloPanel,
    btnSendBarcodes,
    btnOpenDiary,
    btnFindScanner,
    // menus and menu items
    miFile,
    miShowStats,
    N1,
    miShowNews,
    miShowStartNews,
    N2,
    miScannerVolume,
    miVolumeSilent,
    miVolumeMiddle,
    miVolumeLoud,
    N3,
    miClose,
    miHelp,
    miFindScanner,
    miSWUpdate,
    miScannerUpdate,
    N6,
    menInfo,
    N5,
    miShowFAQ,
    N4,
    miSendMail,
};

enum class BoxKind { Warning, Error, Information, Confirmation, Plain };
enum class BoxButtons { Ok, YesNo };
enum class BoxResult { Ok, Yes, No, Closed };

struct BoxRequest {
    BoxKind Kind = BoxKind::Information;
    std::string Text;
    // Empty: the kind's standard title ("Warnung", "Fehler", "Informationen", "Bestätigen").
    std::string Title;
    BoxButtons Buttons = BoxButtons::Ok;
    // The client's own boxes give their buttons the translations of "OK", "Ja" and "Nein" and centre on the
    // main window; the platform's standard boxes keep the toolkit's own buttons.
    bool OwnButtons = true;
};

class ClientUi {
public:
    virtual ~ClientUi() = default;

    // --- Status bar -----------------------------------------------------------------------------------------
    // Panel 0. A timed text goes back to the ready text 2000 ms after this call when "Timed Statusbar" is on;
    // any call cancels a pending return.
    virtual void SetStatus(const std::string& text, bool timed) = 0;
    virtual void SetPanelText(int panel, const std::string& text) = 0;
    virtual void SetPanelWidth(int panel, int width) = 0;
    virtual int PanelWidth(int panel) const = 0;
    // The scanner search's progress bar in panel 1.
    virtual void ShowSearchProgress(bool shown) = 0;
    virtual void SetSearchProgress(int maximum, int position) = 0;

    // --- Boxes, cursor, dialogs -------------------------------------------------------------------------------
    virtual BoxResult ShowBox(const BoxRequest& box) = 0;
    // Nested calls stack; each true is matched by a false.
    virtual void SetBusy(bool busy) = 0;
    // The file dialog: title and a filter of "description|pattern|..." pairs; true with the chosen file.
    virtual bool ChooseFile(const std::string& title, const std::string& filter, std::string& fileName) = 0;
    // The statistics window with these lines, modally; returns when it is closed.
    virtual void ShowStatistics(const std::vector<std::string>& lines) = 0;

    // --- Controls ---------------------------------------------------------------------------------------------
    virtual void SetEnabled(Control control, bool enabled) = 0;
    virtual bool IsEnabled(Control control) const = 0;
    virtual void SetChecked(Control control, bool checked) = 0;
    virtual bool IsChecked(Control control) const = 0;
    virtual void SetVisible(Control control, bool visible) = 0;
    virtual bool IsVisible(Control control) const = 0;
    // A button's own caption, apart from its action's (the alternative captions of the settings).
    virtual void SetButtonCaption(Control button, const std::string& caption) = 0;

    // --- The window as a whole ---------------------------------------------------------------------------------
    virtual void SetMainWindowEnabled(bool enabled) = 0;
    virtual void BringMainWindowToFront() = 0;
    // Asks the application to end once the running handler has returned.
    virtual void Terminate() = 0;
    // The main window's outer top-left corner in screen coordinates. A position off every screen is moved
    // onto the nearest one.
    virtual void SetMainWindowPosition(int left, int top) = 0;
    virtual void GetMainWindowPosition(int& left, int& top) const = 0;

    // --- The other windows ---------------------------------------------------------------------------------------
    // Modal; they return when the window is closed.
    virtual void ShowNewsWindow() = 0;
    virtual void ShowAboutWindow(const std::string& homepage, const std::string& hotlinePhone) = 0;
};

// Shows the busy cursor for the lifetime of the guard.
class BusyCursor {
public:
    explicit BusyCursor(ClientUi& ui) : ui_(ui) { ui_.SetBusy(true); }
    ~BusyCursor() { ui_.SetBusy(false); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    ClientUi& ui_;
};

}  // namespace client
