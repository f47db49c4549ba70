#pragma once
// The log component: a size-limited text log, one record a line:
//   "[" time text "]" title ">" description CR LF, with every ">" of the title written ">>" and every CR or LF
//   of the three texts written as a blank.
// The client's log, the statistics file and the launcher's log share this format.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"

namespace platform {

struct LogRecord {
    std::string Time;
    std::string Title;
    std::string Description;
};

class LogFile {
public:
    static constexpr std::size_t DefaultSizeLimit = 2097152;

    LogFile() = default;

    // Assigns the file; an existing file is read back into the records. A file that is there but cannot be
    // read back, or that cannot even be looked at, leaves the reason in LastError(): saving would then replace
    // its records with those in memory alone.
    void SetFileName(const std::string& path);
    const std::string& FileName() const { return file_name_; }
    // Whether the assigned file was there and its records were read back: only then does a save keep what
    // it held. A caller that must not start a new log writes only to one that was.
    bool ReadBack() const { return read_back_; }
    // With automatic saving on, the whole file is written again after every record.
    void SetAutoSave(bool on) { auto_save_ = on; }
    bool AutoSave() const { return auto_save_; }
    // 0 = no limit.
    void SetSizeLimit(std::size_t bytes) { size_limit_ = bytes; }
    std::size_t SizeLimit() const { return size_limit_; }

    // Adds a record stamped with the clock's local time in the user's short-date and long-time formats.
    void Add(const std::string& title, const std::string& description);
    // Adds a record with a time text of the caller's.
    void Add(const std::string& time, const std::string& title, const std::string& description);

    const std::vector<LogRecord>& Records() const { return records_; }
    void Clear() { records_.clear(); }
    // Writes all records to the file (temporary file in the same folder, then rename). False on failure,
    // with the reason in LastError(); the old file is then untouched.
    bool Save();
    const std::string& LastError() const { return last_error_; }

    // One record as a line of the file, CR LF included.
    static std::string FormatLine(const LogRecord& record);
    // One line of a file (without its line end) as a record; false for a line that is no record.
    static bool ParseLine(std::string_view line, LogRecord& record);
    // The time text of a date-time value in the user's locale (short date, blank, long time).
    static std::string LocaleTimeText(TDateTime value);

private:
    void ApplySizeLimit();

    std::string file_name_;
    bool auto_save_ = false;
    std::size_t size_limit_ = DefaultSizeLimit;
    std::vector<LogRecord> records_;
    std::string last_error_;
    bool read_back_ = false;
};

}  // namespace platform
