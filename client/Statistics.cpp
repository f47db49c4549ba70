/*
 * Records statistics lines and reads them back sorted by the local time each one carries. Times
 * are written in the locale's date form ("%x", with "%X" added unless the time is exactly
 * midnight) and parsed back with strptime in the same two forms, so the text must round-trip under
 * one locale. SortedLines reads the stats file, computes each line's key once and orders the lines
 * newest first, with lines whose time cannot be read placed last. caShowStatsExecute shows the
 * result.
 */
#include "client/Statistics.h"

#include <fmt/printf.h>
#include <langinfo.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numeric>
#include <stdexcept>
#include <string_view>

#include "client/Client.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/Translation.h"

namespace client {

namespace {

// Only a codeset named exactly "UTF-8" converts; under any other name the texts pass through
// unchanged.
bool LocaleIsUtf8() { return std::string_view(::nl_langinfo(CODESET)) == "UTF-8"; }

// Our texts are Windows-1252; a UTF-8 locale may spell its day periods in letters outside ASCII.
std::string LocaleText(platform::TDateTime value, const char* format) {
    const std::tm tm = platform::DateTimeToTm(value);
    char buffer[128];
    // strftime returns 0 when the result does not fit in 128 bytes, which yields an empty text.
    const std::size_t length = std::strftime(buffer, sizeof buffer, format, &tm);
    const std::string_view text(buffer, length);
    return LocaleIsUtf8() ? platform::Ansi(text) : std::string(text);
}

// The whole of text read in format; false when something is left over or missing.
bool ParseLocaleText(const std::string& text, const char* format, std::tm& tm) {
    tm = std::tm{};
    const std::string local = LocaleIsUtf8() ? platform::AnsiToUtf8(text) : text;
    // A null result means the text did not match; a non-null end that is not at the terminator
    // means text was left over, for example a time after a date read with "%x".
    const char* end = ::strptime(local.c_str(), format, &tm);
    return end != nullptr && *end == '\0';
}

// The ninth character of the stored id on; empty for a shorter id.
std::string IdFromNinth(const std::string& storedID) {
    // Index 8 is the ninth character, so a stored id of exactly 9 characters gives one character.
    return storedID.size() < 9 ? std::string() : storedID.substr(8);
}

}  // namespace

std::string TStatistics::TimeText(platform::TDateTime Time) {
    const platform::DateTimeFields f = platform::DecodeDateTime(Time);
    // A date alone parses back as midnight, which is why LineTime falls back to "%x" after "%x %X"
    // fails.
    if (f.Hour == 0 && f.Minute == 0 && f.Second == 0) return LocaleText(Time, "%x");
    return LocaleText(Time, "%x %X");
}

bool TStatistics::LineTime(const std::string& Line, platform::TDateTime& Time) {
    const std::size_t open = Line.find('[');
    if (open == std::string::npos) return false;
    const std::size_t close = Line.find(']', open + 1);
    if (close == std::string::npos) return false;
    // The key is the text between the first '[' and the next ']'; a line without both is
    // unreadable.
    const std::string key = Line.substr(open + 1, close - open - 1);
    std::tm tm{};
    if (!ParseLocaleText(key, "%x %X", tm) && !ParseLocaleText(key, "%x", tm)) return false;
    return platform::TryEncodeDateTime(
        {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0}, Time);
}

namespace {

// A line's sort key: its time in whole milliseconds, or none.
struct LineKey {
    bool Readable = false;
    std::int64_t Ms = 0;
};

LineKey KeyOf(const std::string& line) {
    platform::TDateTime time = 0;
    if (!TStatistics::LineTime(line, time)) return {};
    return {true, platform::DateTimeToMs(time)};
}

int CompareKeys(const LineKey& a, const LineKey& b) {
    // Readable keys sort before unreadable ones; among readable keys the larger millisecond count,
    // the later time, comes first; two unreadable keys compare equal.
    if (a.Readable != b.Readable) return a.Readable ? -1 : 1;
    if (!a.Readable || a.Ms == b.Ms) return 0;
    return a.Ms > b.Ms ? -1 : 1;
}

}  // namespace

int TStatistics::CompareStatisticsLines(const MyMethods::TStrings& List, int Index1, int Index2) {
    return CompareKeys(KeyOf(List.at(static_cast<std::size_t>(Index1))),
                       KeyOf(List.at(static_cast<std::size_t>(Index2))));
}

void TStatistics::AddStatisticsLine(int Count, const std::string& StoredID, platform::TDateTime Time,
                                    const std::string& Port, const std::string& ResultWord) {
    const std::string title = "\t" + fmt::sprintf(platform::Translate("%d Barcodes, ScannerID: %s Port: %s"), Count,
                                                  IdFromNinth(StoredID), Port);
    client_.lfStatistic.Add(TimeText(Time), title, ResultWord);
}

std::vector<std::string> TStatistics::SortedLines() {
    std::string bytes, error;
    const std::string path = client_.GetStatsFilePath();
    // A missing stats file gives an empty list, while a file that exists but cannot be read throws
    // with the read's message.
    if (platform::fs::FileExists(path) && !platform::fs::ReadFile(path, bytes, &error)) throw std::runtime_error(error);
    const std::vector<std::string> lines = platform::SplitLines(bytes);
    // Each line's time is read once, not at every comparison: the file may hold thousands of lines.
    std::vector<LineKey> keys;
    keys.reserve(lines.size());
    for (const std::string& line : lines) keys.push_back(KeyOf(line));
    std::vector<std::size_t> order(lines.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The stable sort keeps file order among lines with equal times and among all unreadable
    // lines.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return CompareKeys(keys[a], keys[b]) < 0; });
    std::vector<std::string> sorted;
    sorted.reserve(lines.size());
    for (std::size_t i : order) sorted.push_back(lines[i]);
    return sorted;
}

void TStatistics::caShowStatsExecute() {
    std::vector<std::string> lines;
    {
        BusyCursor busy(client_.Ui());
        lines = SortedLines();
    }
    client_.Ui().ShowStatistics(lines);
}

}  // namespace client
