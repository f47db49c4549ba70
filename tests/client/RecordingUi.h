#pragma once
// A main window for tests: it records every status text and box, answers boxes and questions from a queue,
// and keeps the states of the controls, so that tests drive the client's workflows without a display.

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "client/ClientUi.h"

namespace testsupport {

class RecordingUi : public client::ClientUi {
public:
    struct Status {
        std::string Text;
        bool Timed;
    };

    std::vector<Status> Statuses;
    std::vector<client::BoxRequest> Boxes;
    // Answers for the next boxes, in order; a box without a queued answer gets Ok (Yes for a question).
    std::deque<client::BoxResult> Answers;
    std::map<int, std::string> PanelTexts;
    std::map<int, int> PanelWidths{{0, 396}, {1, 0}, {2, 0}, {3, 100}};
    bool SearchProgressShown = false;
    int SearchProgressMaximum = 0;
    int SearchProgressPosition = 0;
    int BusyDepth = 0;
    int BusyCalls = 0;
    std::map<client::Control, bool> Enabled;
    std::map<client::Control, bool> Checked;
    std::map<client::Control, bool> Visible;
    std::map<client::Control, std::string> ButtonCaptions;
    // The file dialog's answer: empty means the user cancelled.
    std::string ChosenFile;
    std::vector<std::string> FileDialogs;
    // The lines of every showing of the statistics window.
    std::vector<std::vector<std::string>> StatisticsShown;
    bool MainWindowEnabled = true;
    int BroughtToFront = 0;
    bool Terminated = false;
    int WindowLeft = 0;
    int WindowTop = 0;
    // The farthest the main window may be put to the right and down, as a screen keeps a window on it.
    int ScreenRight = std::numeric_limits<int>::max();
    int ScreenBottom = std::numeric_limits<int>::max();
    int NewsWindowShown = 0;
    struct About {
        std::string Homepage;
        std::string HotlinePhone;
    };
    std::vector<About> AboutWindows;

    // The last status text, or empty.
    std::string LastStatus() const { return Statuses.empty() ? std::string() : Statuses.back().Text; }
    bool SawStatus(const std::string& text) const {
        for (const auto& s : Statuses)
            if (s.Text == text) return true;
        return false;
    }

    void SetStatus(const std::string& text, bool timed) override { Statuses.push_back({text, timed}); }
    void SetPanelText(int panel, const std::string& text) override { PanelTexts[panel] = text; }
    void SetPanelWidth(int panel, int width) override { PanelWidths[panel] = width; }
    int PanelWidth(int panel) const override {
        const auto it = PanelWidths.find(panel);
        return it == PanelWidths.end() ? 0 : it->second;
    }
    void ShowSearchProgress(bool shown) override { SearchProgressShown = shown; }
    void SetSearchProgress(int maximum, int position) override {
        SearchProgressMaximum = maximum;
        SearchProgressPosition = position;
    }

    client::BoxResult ShowBox(const client::BoxRequest& box) override {
        Boxes.push_back(box);
        if (!Answers.empty()) {
            const client::BoxResult answer = Answers.front();
            Answers.pop_front();
            return answer;
        }
        return box.Buttons == client::BoxButtons::YesNo ? client::BoxResult::Yes : client::BoxResult::Ok;
    }
    void SetBusy(bool busy) override {
        BusyDepth += busy ? 1 : -1;
        if (busy) ++BusyCalls;
    }
    bool ChooseFile(const std::string& title, const std::string&, std::string& fileName) override {
        FileDialogs.push_back(title);
        if (ChosenFile.empty()) return false;
        fileName = ChosenFile;
        return true;
    }
    void ShowStatistics(const std::vector<std::string>& lines) override { StatisticsShown.push_back(lines); }

    void SetEnabled(client::Control control, bool enabled) override { Enabled[control] = enabled; }
    bool IsEnabled(client::Control control) const override { return Get(Enabled, control, true); }
    void SetChecked(client::Control control, bool checked) override { Checked[control] = checked; }
    bool IsChecked(client::Control control) const override { return Get(Checked, control, false); }
    void SetVisible(client::Control control, bool visible) override { Visible[control] = visible; }
    bool IsVisible(client::Control control) const override { return Get(Visible, control, true); }
    void SetButtonCaption(client::Control button, const std::string& caption) override {
        ButtonCaptions[button] = caption;
    }

    void SetMainWindowEnabled(bool enabled) override { MainWindowEnabled = enabled; }
    void BringMainWindowToFront() override { ++BroughtToFront; }
    void Terminate() override { Terminated = true; }
    void SetMainWindowPosition(int left, int top) override {
        WindowLeft = std::min(left, ScreenRight);
        WindowTop = std::min(top, ScreenBottom);
    }
    void GetMainWindowPosition(int& left, int& top) const override {
        left = WindowLeft;
        top = WindowTop;
    }
    void ShowNewsWindow() override { ++NewsWindowShown; }
    void ShowAboutWindow(const std::string& homepage, const std::string& hotlinePhone) override {
        AboutWindows.push_back({homepage, hotlinePhone});
    }

private:
    static bool Get(const std::map<client::Control, bool>& map, client::Control control, bool def) {
        const auto it = map.find(control);
        return it == map.end() ? def : it->second;
    }
};

}  // namespace testsupport
