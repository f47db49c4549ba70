#pragma once
// Settings files in the INI format, with the rules of the Windows profile functions: section and key names
// without regard to case, reading never fails (a missing file, section or key gives the default), and every
// write goes to the disk at once, changing only the line it concerns.
//
// IniFile reads the file anew on every call, as the profile functions do; settings files are small.
// IniSnapshot reads it once, for the many values read in a row at start.

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// One value to write: section, key and the value's text.
struct IniEntry {
    std::string Section;
    std::string Key;
    std::string Value;
};

class IniFile {
public:
    // Values longer than this are cut when read.
    static constexpr std::size_t MaxValueLength = 2047;

    explicit IniFile(std::string path) : path_(std::move(path)) {}
    const std::string& FileName() const { return path_; }

    // The text after the first "=", without surrounding blanks and without one pair of enclosing quotes.
    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    // Decimal, optionally signed; "0x" or "$" in front: hexadecimal. Other text gives the default.
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    // An integer: 0 is false, any other is true. Other text gives the default.
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;

    // False when the file cannot be written (the reason, naming the file, in LastError()) or when a name or
    // the value holds a line break, which would break the file's lines.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInteger(const std::string& section, const std::string& key, int value);
    bool WriteBool(const std::string& section, const std::string& key, bool value);
    // Many values in one rewrite of the file, each as WriteString would write it, in order. An entry that
    // WriteString would refuse ends the list there: the entries before it are written, and the result is
    // false with the reason in LastError().
    bool WriteStrings(const std::vector<IniEntry>& entries);

    // The key names of a section in file order, each once.
    std::vector<std::string> ReadSection(const std::string& section) const;
    std::vector<std::string> ReadSections() const;
    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;

    const std::string& LastError() const { return last_error_; }

    // The integer rules on their own, for values read as text.
    static bool TryParseInteger(const std::string& text, int& value);

private:
    std::string path_;
    std::string last_error_;
};

// The values of a settings file as they were when it was read, by IniFile's rules. A missing or unreadable
// file reads as empty, every value its default; ReadError tells the two apart.
class IniSnapshot {
public:
    explicit IniSnapshot(std::string path);
    ~IniSnapshot();
    IniSnapshot(const IniSnapshot&) = delete;
    IniSnapshot& operator=(const IniSnapshot&) = delete;

    const std::string& FileName() const { return path_; }
    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    // Why a file that is there, or cannot even be looked at, could not be read; empty when it was read, or
    // when there is none.
    const std::string& ReadError() const;

private:
    struct Content;
    std::string path_;
    std::unique_ptr<const Content> content_;
};

}  // namespace platform
