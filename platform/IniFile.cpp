#include "platform/IniFile.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// One line of the file; offsets into the file's bytes so that a write can change a line in place and leave
// every other byte as it was.
struct Line {
    enum class Kind { Other, Section, Key };
    Kind kind = Kind::Other;
    std::string_view name;   // section or key name, trimmed
    std::size_t value = 0;   // offset just after the key's "="
    std::size_t end = 0;     // end of the line's text, before CR LF or LF
    std::size_t next = 0;    // start of the next line
    bool blank = true;
};

std::vector<Line> SplitLines(std::string_view bytes) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        Line line;
        const auto lf = bytes.find('\n', start);
        line.next = lf == std::string_view::npos ? bytes.size() : lf + 1;
        line.end = lf == std::string_view::npos ? bytes.size() : lf;
        if (line.end > start && bytes[line.end - 1] == '\r') --line.end;
        const std::string_view text = bytes.substr(start, line.end - start);
        const std::string_view trimmed = Trim(text);
        line.blank = trimmed.empty();
        if (!trimmed.empty() && trimmed.front() == '[') {
            line.kind = Line::Kind::Section;
            const auto close = trimmed.find(']');
            line.name = Trim(trimmed.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        } else if (const auto equals = text.find('='); equals != std::string_view::npos) {
            line.name = Trim(text.substr(0, equals));
            if (!line.name.empty()) {
                line.kind = Line::Kind::Key;
                line.value = start + equals + 1;
            }
        }
        lines.push_back(line);
        start = line.next;
    }
    return lines;
}

// The file's lines, with the line range [first, last) of one section.
class Parsed {
public:
    explicit Parsed(std::string bytes) : bytes_(std::move(bytes)), lines_(SplitLines(bytes_)) {}
    // The lines point into the bytes.
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;

    const std::string& Bytes() const { return bytes_; }
    const std::vector<Line>& Lines() const { return lines_; }

    // The first section of that name: the index of its header line, or npos.
    std::size_t FindSection(std::string_view section) const {
        for (std::size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].kind == Line::Kind::Section && SameTextIgnoringCase(lines_[i].name, section)) return i;
        return npos;
    }
    // The index after a section's last line: the next header or the end.
    std::size_t SectionEnd(std::size_t header) const {
        std::size_t i = header + 1;
        while (i < lines_.size() && lines_[i].kind != Line::Kind::Section) ++i;
        return i;
    }
    std::size_t FindKey(std::string_view section, std::string_view key) const {
        const std::size_t header = FindSection(section);
        if (header == npos) return npos;
        const std::size_t end = SectionEnd(header);
        for (std::size_t i = header + 1; i < end; ++i)
            if (lines_[i].kind == Line::Kind::Key && SameTextIgnoringCase(lines_[i].name, key)) return i;
        return npos;
    }
    std::string Value(std::size_t index) const {
        const Line& line = lines_[index];
        std::string_view value(bytes_.data() + line.value, line.end - line.value);
        value = Trim(value.substr(0, value.find('\0')));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(value.substr(0, IniFile::MaxValueLength));
    }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    std::string bytes_;
    std::vector<Line> lines_;
};

// A file that cannot be read reads as empty; why goes to *error, unless the file is simply not there.
Parsed Load(const std::string& path, std::string* error = nullptr) {
    std::string bytes;
    if (!fs::ReadFile(path, bytes, error)) {
        bytes.clear();
        if (error && fs::ExamineFile(path) == fs::FileState::Absent) error->clear();
    }
    return Parsed(std::move(bytes));
}

bool ParseDigits(std::string_view digits, int base, std::uint64_t limit, std::uint64_t& value) {
    if (digits.empty()) return false;
    value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (value > limit) return false;
    }
    return true;
}

bool BreaksLines(std::string_view text) {
    for (const char c : text)
        if (c == '\r' || c == '\n' || c == '\0') return true;
    return false;
}

// The line end that completes a file's unfinished last line: a lone CR gets its LF, nothing gets CR LF.
std::string_view LastLineCompletion(const std::string& bytes) {
    if (bytes.empty() || bytes.back() == '\n') return {};
    return bytes.back() == '\r' ? "\n" : "\r\n";
}

// Names in file order, each once, compared without regard to case.
class UniqueNames {
public:
    void Add(std::string_view name) {
        if (seen_.insert(AnsiLowerCase(name)).second) names_.emplace_back(name);
    }
    std::vector<std::string> Take() { return std::move(names_); }

private:
    std::unordered_set<std::string> seen_;
    std::vector<std::string> names_;
};

}  // namespace

bool IniFile::TryParseInteger(const std::string& text, int& value) {
    std::string_view t = text;
    std::uint64_t magnitude = 0;
    // Hexadecimal values take the full 32 bits, as they are written for bit masks: "$FFFFFFFF" is -1.
    if (t.starts_with('$') || t.starts_with("0x") || t.starts_with("0X")) {
        if (!ParseDigits(t.substr(t.front() == '$' ? 1 : 2), 16, 0xFFFFFFFFu, magnitude)) return false;
        value = static_cast<int>(static_cast<std::uint32_t>(magnitude));
        return true;
    }
    const bool negative = t.starts_with('-');
    if (negative || t.starts_with('+')) t.remove_prefix(1);
    if (!ParseDigits(t, 10, negative ? 2147483648u : 2147483647u, magnitude)) return false;
    value = negative ? static_cast<int>(-static_cast<std::int64_t>(magnitude)) : static_cast<int>(magnitude);
    return true;
}

namespace {

std::string ReadFrom(const Parsed& file, const std::string& section, const std::string& key, const std::string& def) {
    const std::size_t line = file.FindKey(section, key);
    return line == Parsed::npos ? def : file.Value(line);
}

int IntegerOr(const std::string& text, int def) {
    int value = 0;
    return IniFile::TryParseInteger(text, value) ? value : def;
}

bool BoolOr(const std::string& text, bool def) {
    int value = 0;
    return IniFile::TryParseInteger(text, value) ? value != 0 : def;
}

}  // namespace

std::string IniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
    return ReadFrom(Load(path_), section, key, def);
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
    return IntegerOr(ReadString(section, key, ""), def);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    return BoolOr(ReadString(section, key, ""), def);
}

struct IniSnapshot::Content {
    explicit Content(const std::string& path) : file(Load(path, &error)) {}
    std::string error;
    const Parsed file;
};

IniSnapshot::IniSnapshot(std::string path) : path_(std::move(path)), content_(std::make_unique<Content>(path_)) {}

IniSnapshot::~IniSnapshot() = default;

std::string IniSnapshot::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
    return ReadFrom(content_->file, section, key, def);
}

int IniSnapshot::ReadInteger(const std::string& section, const std::string& key, int def) const {
    return IntegerOr(ReadString(section, key, ""), def);
}

bool IniSnapshot::ReadBool(const std::string& section, const std::string& key, bool def) const {
    return BoolOr(ReadString(section, key, ""), def);
}

const std::string& IniSnapshot::ReadError() const { return content_->error; }

namespace {

// Why a name or value cannot be written so that it reads back as written; empty when it can.
std::string Unwritable(const std::string& path, const IniEntry& entry) {
    const std::string_view key = entry.Key;
    const std::string_view section = entry.Section;
    const auto trimmed = [](std::string_view name) {
        return name.empty() || (!IsBlank(name.front()) && !IsBlank(name.back()));
    };
    // A line break in a name or value would end the line early and turn the rest into lines of their own.
    // A key must read back under its own name: the reader trims blanks, ends the name at the first "=", and
    // takes a line that begins with "[" for a section. A section's name it trims too, and ends at the first
    // "]".
    bool readsBack = !key.empty() && trimmed(key) && key.front() != '[' && trimmed(section) &&
                     !BreaksLines(section) && !BreaksLines(entry.Value) && section.find(']') == std::string_view::npos;
    for (const char c : key) readsBack = readsBack && c != '=' && c != '\r' && c != '\n' && c != '\0';
    if (readsBack) return {};
    return "Cannot write key \"" + entry.Key + "\" of section \"" + entry.Section + "\" to \"" + path +
           "\": the name or value would not read back as written";
}

// Names as the reader compares them, without regard to case, looked up without copies.
struct NameHash {
    std::size_t operator()(std::string_view name) const {
        std::uint64_t hash = 14695981039346656037ull;
        for (const char c : name) {
            auto b = static_cast<unsigned char>(c);
            // Both cases of a letter hash alike; so do all bytes beyond ASCII (equality tells them apart).
            if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
            if (b >= 0x80) b = 0x80;
            hash = (hash ^ b) * 1099511628211ull;
        }
        return static_cast<std::size_t>(hash);
    }
};
struct SameName {
    bool operator()(std::string_view a, std::string_view b) const { return a == b || SameTextIgnoringCase(a, b); }
};
// The first of each name; the names point into the file's bytes or the values being written.
using NameIndex = std::unordered_map<std::string_view, std::size_t, NameHash, SameName>;

// The file's lines, so that any number of values can be set in one pass and the file written once. Every
// line that is not set keeps its bytes. The editor lives for one write: it points into the entries.
class Editor {
public:
    explicit Editor(std::string bytes) : file_(std::move(bytes)) {
        // Sized first: a section of a thousand keys is no reason to grow its tables step by step.
        std::vector<std::size_t> sizes(1, 0);
        for (const Line& line : file_.Lines()) {
            if (line.kind == Line::Kind::Section) sizes.push_back(0);
            ++sizes.back();
        }
        sections_.reserve(sizes.size());
        sections_.emplace_back();  // the lines before the first section
        sections_.back().lines.reserve(sizes[0]);
        std::size_t start = 0;
        for (const Line& line : file_.Lines()) {
            if (line.kind == Line::Kind::Section) {
                sections_.emplace_back();
                sections_.back().lines.reserve(sizes[sections_.size() - 1] + 1);
                sections_.back().keys.reserve(sizes[sections_.size() - 1]);
                section_index_.emplace(line.name, sections_.size() - 1);
            }
            Section& section = sections_.back();
            const bool key = line.kind == Line::Kind::Key;
            if (key && sections_.size() > 1) section.keys.emplace(line.name, section.lines.size());
            section.lines.push_back({start, line.next - start, {}, false, key ? line.value - start : 0,
                                     key ? line.end - start : 0});
            if (!line.blank) section.insert_at = section.lines.size();
            start = line.next;
        }
    }

    void Set(const IniEntry& entry) {
        const auto found = section_index_.find(entry.Section);
        if (found == section_index_.end()) {
            CompleteLastLine();
            Section section;
            section.lines.push_back(NewLine("[" + entry.Section + "]\r\n", 0, 0));
            section.insert_at = 1;
            sections_.push_back(std::move(section));
            section_index_.emplace(entry.Section, sections_.size() - 1);
            Insert(sections_.back(), entry);
            return;
        }
        Section& section = sections_[found->second];
        if (const auto key = section.keys.find(entry.Key); key != section.keys.end()) {
            EditLine& line = section.lines[key->second];
            const std::string_view text = Text(line);
            if (text.substr(line.value, line.end - line.value) == entry.Value) return;  // as it is
            line.own = std::string(text);
            line.own.replace(line.value, line.end - line.value, entry.Value);
            line.changed = true;
            line.end = line.value + entry.Value.size();
            return;
        }
        // After the section's last line that is not blank, so that blank lines keep separating sections.
        // The file's last line may have no end, or only a CR: the new line must not become part of it.
        Complete(section.lines[section.insert_at - 1]);
        Insert(section, entry);
    }

    std::string Bytes() const {
        std::string bytes;
        bytes.reserve(file_.Bytes().size());
        for (const Section& section : sections_)
            for (const EditLine& line : section.lines) bytes += Text(line);
        return bytes;
    }

private:
    struct EditLine {
        std::size_t begin = 0, length = 0;  // in the file's bytes, while the line is as it was read
        std::string own;                    // its text once it was changed or added
        bool changed = false;
        std::size_t value = 0;  // for a key: offset in the line just after its "="
        std::size_t end = 0;    // for a key: end of its text in the line
    };
    struct Section {
        std::vector<EditLine> lines;  // the header line first
        NameIndex keys;               // the line of each key name
        std::size_t insert_at = 0;    // after the last line that is not blank; only blank lines follow
    };

    static EditLine NewLine(std::string text, std::size_t value, std::size_t end) {
        return {0, 0, std::move(text), true, value, end};
    }

    std::string_view Text(const EditLine& line) const {
        return line.changed ? std::string_view(line.own) : std::string_view(file_.Bytes()).substr(line.begin, line.length);
    }

    void Complete(EditLine& line) {
        const std::string_view text = Text(line);
        if (text.empty() || text.back() == '\n') return;
        line.own = std::string(text);
        line.own += LastLineCompletion(line.own);
        line.changed = true;
    }

    // New lines go where only blank lines follow, so no line of a key moves.
    static void Insert(Section& section, const IniEntry& entry) {
        const std::string line = entry.Key + "=" + entry.Value;
        section.keys.emplace(entry.Key, section.insert_at);
        section.lines.insert(section.lines.begin() + static_cast<std::ptrdiff_t>(section.insert_at),
                             NewLine(line + "\r\n", entry.Key.size() + 1, line.size()));
        ++section.insert_at;
    }

    void CompleteLastLine() {
        for (auto section = sections_.rbegin(); section != sections_.rend(); ++section) {
            if (section->lines.empty()) continue;
            Complete(section->lines.back());
            return;
        }
    }

    const Parsed file_;
    std::vector<Section> sections_;
    NameIndex section_index_;
};

}  // namespace

bool IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    return WriteStrings({{section, key, value}});
}

bool IniFile::WriteStrings(const std::vector<IniEntry>& entries) {
    std::string refused;
    std::size_t writable = 0;
    while (writable < entries.size() && (refused = Unwritable(path_, entries[writable])).empty()) ++writable;
    if (writable > 0) {
        // A file that cannot be looked at or read may hold every other setting: it is not replaced by one
        // that holds only these.
        std::string bytes;
        const fs::FileState state = fs::ExamineFile(path_, &last_error_);
        if (state == fs::FileState::Unknown) return false;
        if (state == fs::FileState::Exists && !fs::ReadFile(path_, bytes, &last_error_)) return false;
        Editor editor(std::move(bytes));
        for (std::size_t i = 0; i < writable; ++i) editor.Set(entries[i]);
        std::string error;
        if (!fs::WritePrivateFileAtomic(path_, editor.Bytes(), true, &error)) {
            last_error_ = "Cannot write to \"" + path_ + "\": " + error;
            return false;
        }
    }
    last_error_ = refused;
    return refused.empty();
}

bool IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
    const Parsed file = Load(path_);
    const std::size_t header = file.FindSection(section);
    if (header == Parsed::npos) return {};
    const std::size_t end = file.SectionEnd(header);
    UniqueNames unique;
    for (std::size_t i = header + 1; i < end; ++i) {
        const Line& line = file.Lines()[i];
        if (line.kind == Line::Kind::Key) unique.Add(line.name);
    }
    return unique.Take();
}

std::vector<std::string> IniFile::ReadSections() const {
    const Parsed file = Load(path_);
    UniqueNames unique;
    for (const Line& line : file.Lines())
        if (line.kind == Line::Kind::Section) unique.Add(line.name);
    return unique.Take();
}

bool IniFile::SectionExists(const std::string& section) const {
    return Load(path_).FindSection(section) != Parsed::npos;
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
    return Load(path_).FindKey(section, key) != Parsed::npos;
}

}  // namespace platform
