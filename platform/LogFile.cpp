#include "platform/LogFile.h"

#include <langinfo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// The oldest record that the size limit keeps: summing the line lengths from the newest backwards, the
// one at which the sum first reaches the limit; NotReached when it never does (or there is no limit).
constexpr std::size_t NotReached = static_cast<std::size_t>(-1);
std::size_t FirstKept(const std::vector<LogRecord>& records, std::size_t limit) {
    if (limit == 0) return NotReached;
    std::size_t sum = 0;
    for (std::size_t i = records.size(); i > 0; --i) {
        sum += LineLength(records[i - 1]);
        if (sum >= limit) return i - 1;
    }
    return NotReached;
}

// The newest records of text, oldest first, as far as the size limit keeps them; true when the limit was
// reached. Only lines with a "[" can be records: the text is searched backwards for the next "[", and the line
// around it parsed in place, so that neither the time nor the memory spent grows with the number of lines
// that are none. Lines end at LF; a CR before it is no part of the line.
bool NewestRecords(std::string_view text, std::size_t limit, std::vector<LogRecord>& records) {
    records.clear();
    std::size_t sum = 0;
    std::size_t end = text.size();  // the lines before this offset are still to be looked at
    while (end > 0) {
        const void* open = ::memrchr(text.data(), '[', end);
        if (!open) break;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(open) - text.data());
        const void* lf = ::memrchr(text.data(), '\n', at);
        const std::size_t start = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1 : 0;
        std::size_t stop = text.find('\n', at);
        if (stop == std::string_view::npos || stop > end) stop = end;
        std::string_view line = text.substr(start, stop - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        LogRecord record;
        if (LogFile::ParseLine(line, record)) {
            sum += LineLength(record);
            records.push_back(std::move(record));
            if (limit != 0 && sum >= limit) break;
        }
        end = start;
    }
    std::reverse(records.begin(), records.end());
    return limit != 0 && sum >= limit;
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

bool LogFile::ParseLine(std::string_view line, LogRecord& record) {
    const auto open = line.find('[');
    if (open == std::string_view::npos) return false;
    const auto close = line.find(']', open + 1);
    if (close == std::string_view::npos) return false;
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
    last_error_.clear();
    read_back_ = false;
    if (path.empty()) return;
    if (const fs::FileState state = fs::ExamineFile(path, &last_error_); state != fs::FileState::Exists) {
        if (state == fs::FileState::Absent) last_error_.clear();
        return;
    }
    // Only the newest records, those the size limit keeps, are read: a log grown huge (written by another
    // program, or with no limit) must not cost its size in memory and time at every start. The lines read
    // back may be longer or shorter than the records they become, so the tail grows until it holds enough,
    // but never past a few times the limit: a file whose end is mostly lines that are no records (written by
    // another program) keeps only the records found there, and is not read whole.
    std::size_t tail = size_limit_ == 0 ? 0 : size_limit_ + size_limit_ / 4;
    const std::size_t most = size_limit_ > SIZE_MAX / 8 ? SIZE_MAX : size_limit_ * 8;
    std::vector<LogRecord> records;
    for (;;) {
        std::string bytes;
        bool whole = true;
        if (tail == 0 ? !fs::ReadFile(path, bytes, &last_error_)
                      : !fs::ReadFileTail(path, tail, bytes, whole, &last_error_))
            return;
        std::string_view text = bytes;
        if (!whole) {  // the first line read may be cut at its start
            const std::size_t lf = text.find('\n');
            text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        }
        if (NewestRecords(text, size_limit_, records) || whole || tail >= most) break;
        tail = std::min(most, tail > SIZE_MAX / 2 ? SIZE_MAX : tail * 2);
    }
    // The file's records replace those in memory; records added before a file was assigned stay when
    // there is no file yet, so that they reach it with the next save.
    records_ = std::move(records);
    read_back_ = true;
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
    const std::size_t first = FirstKept(records_, size_limit_);
    if (first != NotReached) records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(first));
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
