#include "client/News.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "client/Client.h"
#include "client/Messages.h"
#include "common/MyMethods.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/Translation.h"

namespace client {

namespace {

bool IsWordCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || u >= 0xC0;
}

// Characters that end a web address in running text.
bool EndsAddress(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>';
}

bool StartsWithNoCase(const std::string& text, std::size_t at, std::string_view prefix) {
    return text.size() - at >= prefix.size() &&
           platform::SameTextIgnoringCase(std::string_view(text).substr(at, prefix.size()), prefix);
}

// The length of a prefix that begins a web address at this place, 0 if none does.
std::size_t AddressPrefix(const std::string& line, std::size_t at) {
    // Most places begin none: one look at the first letter settles them.
    const char first = line[at];
    if (first != 'h' && first != 'H' && first != 'w' && first != 'W') return 0;
    for (std::string_view prefix : {"http://", "https://", "www."}) {
        if (StartsWithNoCase(line, at, prefix)) return prefix.size();
    }
    return 0;
}

// Sets ServerDownMode back when the showing it was set for ends, however it ends.
class ServerDownShowing {
public:
    explicit ServerDownShowing(bool& mode) : mode_(mode) {}
    ~ServerDownShowing() { mode_ = false; }
    ServerDownShowing(const ServerDownShowing&) = delete;
    ServerDownShowing& operator=(const ServerDownShowing&) = delete;

private:
    bool& mode_;
};

}  // namespace

std::vector<TWebAddress> FindWebAddresses(const std::string& line) {
    std::vector<TWebAddress> found;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t prefix = (at == 0 || !IsWordCharacter(line[at - 1])) ? AddressPrefix(line, at) : 0;
        if (prefix == 0) {
            ++at;
            continue;
        }
        std::size_t end = at;
        bool opensRound = false, opensSquare = false;
        for (; end < line.size() && !EndsAddress(line[end]); ++end) {
            opensRound = opensRound || line[end] == '(';
            opensSquare = opensSquare || line[end] == '[';
        }
        // Punctuation after an address belongs to the sentence; a closing bracket only when the address
        // opened none. What is cut off holds no opening bracket, so the address's brackets are counted once.
        while (end > at + prefix) {
            const char last = line[end - 1];
            const bool unbalanced = (last == ')' && !opensRound) || (last == ']' && !opensSquare);
            if (std::string_view(".,;:!?").find(last) == std::string_view::npos && !unbalanced) break;
            --end;
        }
        if (end > at + prefix) found.push_back({at, end - at});
        at = std::max(end, at + prefix);
    }
    return found;
}

TNews::TNews(TClient& client) : client_(client) {}

TMessages& TNews::List() {
    // The creation step of the main window makes the list; a news reading before it gets one all the same.
    if (!client_.Messages) client_.Messages = std::make_unique<TMessages>();
    return *client_.Messages;
}

void TNews::FormCreate() {
    LoadMessages();
    // After the loading, so that a window that opened at start showed the built-in picture.
    if (window_ && !client_.Settings.BitmapForMessageForm.empty()) {
        const std::string path = client_.GetMessageBitmapPath();
        // For the exception logger, as the main window's picture: the log says why the built-in one stayed.
        if (platform::fs::FileExists(path) && !window_->LoadPicture(path))
            throw std::runtime_error("Picture " + path + " not read");
    }
}

void TNews::LoadMessages() {
    TMessages& list = List();
    const std::string folder = client_.GetAppPath();
    list.Clear();
    CurrentIndex = 0;

    MyMethods::TStrings files;
    MyMethods::ListFolder(folder, files, "*.*", true, true, false);
    for (const std::string& name : files) {
        if (name.find("xml") == std::string::npos) continue;
        const std::string path = folder + name;
        if (FindTextInFile(path, NewsFileMarker) < 0) continue;
        list.AddMessFile(path, xmlHandleMessages);
    }

    // Showing the first message counts as showing it, whether or not the window opens.
    if (list.Count() > 0) {
        CurrentIndex = 0;
        ShowMessageItem(list.GetItem(0));
    }
    if (client_.HasUi()) client_.Ui().SetEnabled(Control::miShowNews, list.Count() > 0);
    if (list.Count() == 0) return;

    ServerDownMode = false;
    const ServerDownShowing showing(ServerDownMode);
    const bool serverDown = FindServerDownMessage() != nullptr;
    // Never set back during the run: the server actions stay disabled from their next enable step on.
    if (serverDown) client_.FServerDown = true;
    if (!client_.FNewsOnStartup && serverDown) {
        ServerDownMode = true;
        if (window_) window_->ShowModal();
        ServerDownMode = false;
    }
    if (client_.FNewsOnStartup && window_) window_->ShowModal();
}

void TNews::ShowNews() {
    if (window_ && List().Count() > 0) window_->ShowModal();
}

TSingleMessage* TNews::FindServerDownMessage() const {
    if (!client_.Messages) return nullptr;
    const platform::TDateTime today = std::floor(platform::GetClock().Now());
    for (int i = 0; i < client_.Messages->Count(); ++i) {
        TSingleMessage& message = client_.Messages->GetItem(i);
        if (message.ServerDown && message.IsCurrentOn(today)) return &message;
    }
    return nullptr;
}

void TNews::ShowMessageItem(const TSingleMessage& Message) {
    TMessages& list = List();
    if (window_) window_->ShowLines(Message.Body);
    if (Message.ShowOnce && !list.IsDeleted(Message.ID)) list.DeletedIDs.push_back(Message.ID);
    if (window_) {
        window_->SetCounterText(
            fmt::sprintf(platform::Translate("Nachricht %d von %d"), CurrentIndex + 1, list.Count()));
    }
}

void TNews::ShowCurrent() {
    TMessages& list = List();
    if (CurrentIndex >= 0 && CurrentIndex < list.Count()) ShowMessageItem(list.GetItem(CurrentIndex));
}

void TNews::SetPagingButtons() {
    if (!window_) return;
    const int last = List().Count() - 1;
    window_->SetButtonEnabled(NewsButton::btnBack, true);
    window_->SetButtonEnabled(NewsButton::btnNext, true);
    if (CurrentIndex >= last) window_->SetButtonEnabled(NewsButton::btnNext, false);
    if (CurrentIndex <= 0) window_->SetButtonEnabled(NewsButton::btnBack, false);
}

void TNews::FormShow() {
    if (!window_) return;
    window_->SetShowOnStartChecked(client_.FNewsOnStartup);
    TMessages& list = List();
    if (list.Count() == 0) return;
    TSingleMessage* serverDown = FindServerDownMessage();
    if (serverDown) list.BringToFront(serverDown);
    if (ServerDownMode && serverDown) {
        CurrentIndex = 0;
        ShowMessageItem(*serverDown);
        window_->SetButtonEnabled(NewsButton::btnBack, false);
        window_->SetButtonEnabled(NewsButton::btnNext, false);
        return;
    }
    CurrentIndex = std::clamp(CurrentIndex, 0, list.Count() - 1);
    SetPagingButtons();
    ShowCurrent();
}

void TNews::FormClose() {
    if (!client_.HasUi()) return;
    client_.Ui().SetChecked(Control::miShowStartNews, client_.FNewsOnStartup);
    if (List().Count() == 0) client_.Ui().SetEnabled(Control::miShowNews, false);
}

void TNews::Page(int step) {
    std::optional<BusyCursor> busy;
    if (client_.HasUi()) busy.emplace(client_.Ui());
    const int target = CurrentIndex + step;
    if (target >= 0 && target < List().Count()) {
        CurrentIndex = target;
        ShowCurrent();
    }
    SetPagingButtons();
}

void TNews::btnBackClick() { Page(-1); }

void TNews::btnNextClick() { Page(+1); }

void TNews::btnDeleteClick() {
    TMessages& list = List();
    if (CurrentIndex < 0 || CurrentIndex >= list.Count()) return;
    // Recorded even when it is there already, so that the message is not taken at the next start.
    list.DeletedIDs.push_back(list.GetItem(CurrentIndex).ID);
    RemoveCurrentMessage();
}

void TNews::RemoveCurrentMessage() {
    TMessages& list = List();
    if (CurrentIndex < 0 || CurrentIndex >= list.Count()) return;
    if (list.Count() == 1) {
        list.DeleteItem(CurrentIndex);
        if (window_) window_->CloseWindow();
        return;
    }
    if (!window_) return;
    if (window_->IsButtonEnabled(NewsButton::btnNext)) {
        list.DeleteItem(CurrentIndex);
    } else if (window_->IsButtonEnabled(NewsButton::btnBack)) {
        list.DeleteItem(CurrentIndex);
        --CurrentIndex;
    } else {
        // Server-down mode with more than one message: the message stays on display, gone from the next start.
        return;
    }
    ShowCurrent();
    SetPagingButtons();
}

void TNews::btnCloseClick() {
    if (window_) window_->CloseWindow();
}

void TNews::chbShowMessOnStartClick(bool checked) {
    client_.FNewsOnStartup = checked;
    client_.UserValuesKnown.NewsOnStartup = true;
}

void TNews::mMessagesURLClick(const std::string& URL) {
    // Whatever the browser start does; the window shows nothing of it.
    (void)client_.Internet.OpenInBrowser(URL);
}

}  // namespace client
