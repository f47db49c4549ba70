#include "platform/LogFile.h"

#include <langinfo.h>

#include <cmath>
#include <ctime>
#include <exception>
#include <string_view>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace platform {

namespace {

// The length of FormatLine's result, without building it.
std::size_t LineLength(const LogRecord& record) {
    std::size_t doubled = 0;
    for (char c : record.Title) doubled += c == '>';
    return record.Time.size() + record.Title.size() + doubled + record.Description.size() + 5;
}

// A record is one line: a CR or LF in its texts is written as a blank. Raw, it would end the line early, and
// the part after it, a line without "[", would be dropped at the next rewrite.
void AppendOnOneLine(std::string& line, std::string_view text, bool doubleGreaterThan) {
    for (char c : text) {
        if (c == '\r' || c == '\n') c = ' ';
        if (doubleGreaterThan && c == '>') line += '>';
        line += c;
    }
}

}  // namespace

std::string LogFile::FormatLine(const LogRecord& record) {
    std::string line;
    line.reserve(LineLength(record));
    line += '[';
    AppendOnOneLine(line, record.Time, false);
    line += ']';
    AppendOnOneLine(line, record.Title, true);
    line += '>';
    AppendOnOneLine(line, record.Description, false);
    line += "\r\n";
    return line;
}

bool LogFile::ParseLine(const std::string& line, LogRecord& record) {
    const auto open = line.find('[');
    if (open == std::string::npos) return false;
    const auto close = line.find(']', open + 1);
    if (close == std::string::npos) return false;
    record.Time = line.substr(open + 1, close - open - 1);
    record.Title.clear();
    record.Description.clear();
    for (std::size_t i = close + 1; i < line.size(); ++i) {
        if (line[i] != '>') {
            record.Title += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '>') {
            record.Title += '>';
            ++i;
        } else {
            record.Description = line.substr(i + 1);
            break;
        }
    }
    return true;
}

// The C library's locale decides the formats: "%x" is its short date and "%X" its long time. Selecting the
// user's locale (setlocale(LC_TIME, "")) is the program's business at start; until then the "C" formats hold.
std::string LogFile::LocaleTimeText(TDateTime value) {
    const std::tm tm = DateTimeToTm(value);
    char buffer[128];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%x %X", &tm);
    // A UTF-8 locale may name its day periods in letters outside ASCII; our texts are Windows-1252.
    const std::string_view codeset = ::nl_langinfo(CODESET);
    if (codeset == "UTF-8") return Ansi(std::string_view(buffer, length));
    return std::string(buffer, length);
}

void LogFile::SetFileName(const std::string& path) {
    file_name_ = path;
    if (path.empty() || !fs::FileExists(path)) return;
    std::string bytes;
    if (!fs::ReadFile(path, bytes, &last_error_)) return;
    // The file's records replace those in memory; records added before a file was assigned stay when
    // there is no file yet, so that they reach it with the next save.
    records_.clear();
    for (const std::string& line : SplitLines(bytes)) {
        LogRecord record;
        if (ParseLine(line, record)) records_.push_back(std::move(record));
    }
}

void LogFile::Add(const std::string& title, const std::string& description) {
    Add(LocaleTimeText(GetClock().Now()), title, description);
}

void LogFile::Add(const std::string& time, const std::string& title, const std::string& description) {
    records_.push_back({time, title, description});
    ApplySizeLimit();
    // The log is rewritten for every record: flushing each one to the disk would cost more than the
    // record is worth, so the replacement is atomic but not durable.
    if (auto_save_ && !file_name_.empty()) Save();
}

void LogFile::ApplySizeLimit() {
    if (size_limit_ == 0) return;
    std::size_t sum = 0;
    for (std::size_t i = records_.size(); i > 0; --i) {
        sum += LineLength(records_[i - 1]);
        if (sum >= size_limit_) {
            records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(i - 1));
            return;
        }
    }
}

bool LogFile::Save() {
    if (file_name_.empty()) {
        last_error_ = "The log has no file name";
        return false;
    }
    try {
        std::string bytes;
        for (const LogRecord& record : records_) bytes += FormatLine(record);
        std::string error;
        if (!fs::WritePrivateFileAtomic(file_name_, bytes, false, &error)) {
            last_error_ = error.empty() ? "The log file \"" + file_name_ + "\" cannot be written" : error;
            return false;
        }
    } catch (const std::exception& e) {
        last_error_ = "The log file \"" + file_name_ + "\" cannot be written: " + e.what();
        return false;
    }
    last_error_.clear();
    return true;
}

}  // namespace platform
