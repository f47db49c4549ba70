/*
 * Builds COM port text from a port source. GetPorts writes one "name description" line per port
 * that has a name, a description and a bus, and can keep only the present ports. GetPortList
 * splits the full list into lines and orders them by the number read from each line's fourth
 * character. It then marks a line "+ " when the same line, ignoring case, is in the present-only
 * list, and "- " otherwise.
 */
#include "sysinfo/COMPortInfo.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/Text.h"

namespace {

using MyMethods::TStrings;

// Splits at CR LF only; a final CR LF leaves no empty last line, e.g. "a\r\nb\r\n" gives
// {"a","b"}.
TStrings SplitLines(const std::string& text) {
    TStrings lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// Whole text as an integer: an optional sign and at least one digit, nothing else.
bool ReadsAsInteger(const std::string& text, int& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // An empty text or a lone sign has no digit and fails.
    if (i == text.size()) return false;
    int number = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        number = number * 10 + (text[i] - '0');
    }
    value = negative ? -number : number;
    return true;
}

}  // namespace

TCOMPortInfo::TCOMPortInfo() : TCOMPortInfo([] { return platform::KnownPorts(); }) {}

TCOMPortInfo::TCOMPortInfo(TPortSource source) : source_(std::move(source)) {}

std::string TCOMPortInfo::GetPorts(bool PresentOnly) {
    std::string result;
    if (!source_) return result;
    for (const auto& port : source_()) {
        if (PresentOnly && !port.Present) continue;
        // A port without a bus is not told apart from a phantom entry; like one without a name or a
        // description it gets no line.
        if (port.Name.empty() || port.Description.empty() || port.Bus.empty()) continue;
        result += port.Name + " " + port.Description + "\r\n";
    }
    return result;
}

int TCOMPortInfo::PortNumberOfLine(const std::string& Line) {
    // A line under four characters has no fourth character to read from.
    if (Line.size() < 4) return 0;
    // Tries three, then two, then one character, so the longest reading wins: "COM12 X" fails on
    // "12 " and gives 12.
    for (std::size_t length = 3; length >= 1; --length) {
        // Skips pieces running past the end: "COM1" reaches "1" only.
        if (3 + length > Line.size()) continue;
        int value = 0;
        if (ReadsAsInteger(Line.substr(3, length), value)) return value;
    }
    return 0;
}

int TCOMPortInfo::ComparePortNumbers(const MyMethods::TStrings& List, int Index1, int Index2) {
    const int first = PortNumberOfLine(List.at(static_cast<std::size_t>(Index1)));
    const int second = PortNumberOfLine(List.at(static_cast<std::size_t>(Index2)));
    return first > second ? 1 : (first == second ? 0 : -1);
}

std::string TCOMPortInfo::GetPortList() {
    TStrings all = SplitLines(GetPorts(false));
    if (all.empty()) return {};
    // Sorting indexes with stable_sort keeps the source order among lines with equal numbers.
    std::vector<int> order(all.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return ComparePortNumbers(all, a, b) < 0; });

    // Asks the source a second time.
    const TStrings present = SplitLines(GetPorts(true));
    std::string result;
    for (const int index : order) {
        const auto& line = all[static_cast<std::size_t>(index)];
        const bool is_present = std::any_of(present.begin(), present.end(), [&](const std::string& p) {
            return platform::SameTextIgnoringCase(p, line);
        });
        result += (is_present ? "+ " : "- ") + line + "\r\n";
    }
    return result;
}
