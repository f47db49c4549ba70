#pragma once
// The news window's behaviour: loading the news files of the program folder into the message list, showing
// one message at a time with paging and deleting, the reduced showing while the panel server is down, and the
// messages shown only once. The window itself (TfNachrichten) only lays out and wires; it reaches this class
// through its event handlers, and this class reaches the window through TNewsWindow.

#include <cstddef>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace client {

class TClient;
class TMessages;
class TSingleMessage;

enum class NewsButton { btnBack, btnNext, btnDelete, btnClose };

// What the news behaviour asks of the news window.
class TNewsWindow {
public:
    virtual ~TNewsWindow() = default;

    // Empties the text view and shows the lines, one each, as plain text (Windows-1252).
    virtual void ShowLines(const std::vector<std::string>& lines) = 0;
    // The message counter between the paging buttons.
    virtual void SetCounterText(const std::string& text) = 0;
    virtual void SetButtonEnabled(NewsButton button, bool enabled) = 0;
    virtual bool IsButtonEnabled(NewsButton button) const = 0;
    virtual void SetShowOnStartChecked(bool checked) = 0;
    // Replaces the built-in picture by the picture file at path; false when it cannot be read.
    virtual bool LoadPicture(const std::string& path) = 0;
    // Shows the window modally and returns once it has closed. The window calls TNews::FormShow each time
    // before it appears and TNews::FormClose each time it has closed.
    virtual void ShowModal() = 0;
    // Closes the window while it is shown.
    virtual void CloseWindow() = 0;
};

// A web address in a line of text: where it starts and how many bytes it spans.
struct TWebAddress {
    std::size_t Start = 0;
    std::size_t Length = 0;
};

// The ordinary web addresses in a line: texts beginning with "http://", "https://" or "www." (any letter case)
// at the start of a word, up to the next blank, quote, angle bracket or control character, without trailing
// punctuation.
std::vector<TWebAddress> FindWebAddresses(const std::string& line);

class TNews {
public:
    explicit TNews(TClient& client);
    TNews(const TNews&) = delete;
    TNews& operator=(const TNews&) = delete;

    // The window registers itself when it is made and withdraws when it goes.
    void SetWindow(TNewsWindow* window) { window_ = window; }
    TNewsWindow* Window() const { return window_; }

    // The window's creation step: reads the news (which may show the window), then loads the configured picture;
    // a picture file that cannot be shown is an error for the exception logger, and the built-in picture stays.
    void FormCreate();
    // Reads all news files of the program folder into the message list anew and opens the window when due: with
    // news on start-up, or in server-down mode when a current message says the panel server is down. Called by
    // the creation step and after an update.
    void LoadMessages();
    // The menu's "Nachrichten anzeigen": shows the window modally while the list holds messages.
    void ShowNews();

    // The first message in list order that is current today and announces the server down; nullptr if none.
    TSingleMessage* FindServerDownMessage() const;
    // Puts a message into the text view, records a show-once id, and updates the counter.
    void ShowMessageItem(const TSingleMessage& Message);

    // Events of the window.
    void FormShow();
    void FormClose();
    void btnBackClick();
    void btnNextClick();
    void btnDeleteClick();
    void btnCloseClick();
    void chbShowMessOnStartClick(bool checked);
    void mMessagesURLClick(const std::string& URL);
    // The message on display leaves the list; a neighbour is shown, or the window closes.
    void RemoveCurrentMessage();

    int CurrentIndex = 0;
    bool ServerDownMode = false;
    // The reader through which the message list reads the news files.
    pugi::xml_document xmlHandleMessages;

private:
    TMessages& List();
    void SetPagingButtons();
    void ShowCurrent();
    void Page(int step);

    TClient& client_;
    TNewsWindow* window_ = nullptr;
};

}  // namespace client
