#include "client/Messages.h"

#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Text.h"

namespace client {

namespace {

// --- Files -------------------------------------------------------------------------------------------------

class FileHandle {
public:
    explicit FileHandle(const std::string& path)
        // Non-blocking, so that a pipe or device under a news-like name cannot stall the client.
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Open, and a regular file; its size in *size.
    bool IsRegularFile(std::int64_t* size = nullptr) const {
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        if (size) *size = st.st_size;
        return true;
    }
    // Bytes read, 0 at the end, -1 on an error.
    ssize_t Read(char* buffer, std::size_t size) const {
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, size);
            if (got < 0 && errno == EINTR) continue;
            return got;
        }
    }

private:
    int fd_;
};

// The whole file, when it is a regular file of at most MaxNewsFileSize bytes. The size is checked again while
// reading, since the file may grow in the meantime.
bool ReadNewsFile(const std::string& path, std::string& bytes) {
    FileHandle file(path);
    std::int64_t size = 0;
    if (!file.IsRegularFile(&size) || size > MaxNewsFileSize) return false;
    bytes.assign(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (static_cast<std::int64_t>(have) > MaxNewsFileSize) return false;
            bytes.resize(std::min<std::size_t>(have * 2 + 1, static_cast<std::size_t>(MaxNewsFileSize) + 1));
        }
        const ssize_t got = file.Read(bytes.data() + have, bytes.size() - have);
        if (got < 0) return false;
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    if (static_cast<std::int64_t>(have) > MaxNewsFileSize) return false;
    bytes.resize(have);
    return true;
}

// --- Character encodings -----------------------------------------------------------------------------------

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimXmlSpace(std::string_view text) {
    while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* known) { return name == known; });
}

// The encoding that the file's XML declaration names, in lower case; empty when it has no declaration or
// the declaration names none. Only "<?xml" followed by white space is the declaration: "<?xml-stylesheet"
// and the like are processing instructions whose pseudo-attributes mean nothing here.
std::string DeclaredEncoding(std::string_view bytes) {
    if (bytes.size() < 6 || !bytes.starts_with("<?xml") || !IsXmlSpace(bytes[5])) return {};
    const std::size_t end = bytes.substr(0, 1024).find("?>");
    if (end == std::string_view::npos) return {};
    const std::string_view decl = bytes.substr(0, end);
    std::size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return {};
    at += 8;
    while (at < decl.size() && IsXmlSpace(decl[at])) ++at;
    if (at >= decl.size() || decl[at] != '=') return {};
    ++at;
    while (at < decl.size() && IsXmlSpace(decl[at])) ++at;
    if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return {};
    const std::size_t close = decl.find(decl[at], at + 1);
    if (close == std::string_view::npos) return {};
    return platform::AnsiLowerCase(decl.substr(at + 1, close - at - 1));
}

bool HasUtf16Mark(std::string_view bytes) {
    return bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE") || bytes.starts_with(std::string_view("\0<", 2)) ||
           bytes.starts_with(std::string_view("<\0", 2));
}

// ISO-8859-15 differs from ISO-8859-1 in eight letters, all of which Windows-1252 has under other bytes.
void Iso8859_15ToWindows1252(std::string& bytes) {
    for (char& c : bytes) {
        switch (static_cast<unsigned char>(c)) {
            case 0xA4: c = '\x80'; break;  // Euro sign
            case 0xA6: c = '\x8A'; break;  // S caron
            case 0xA8: c = '\x9A'; break;  // s caron
            case 0xB4: c = '\x8E'; break;  // Z caron
            case 0xB8: c = '\x9E'; break;  // z caron
            case 0xBC: c = '\x8C'; break;  // OE
            case 0xBD: c = '\x9C'; break;  // oe
            case 0xBE: c = '\x9F'; break;  // Y diaeresis
            default: break;
        }
    }
}

// Whether the file is read byte for byte as Windows-1252, the client's own code page: a file that declares
// it or another single-byte code page that it covers; one declared ISO-8859-15, which is turned into it
// here; and one that declares nothing and is no Unicode text, as news written on a German desktop often
// is. Every other file is Unicode (UTF-8 by default, UTF-16 by its mark) and read by its declaration.
bool ReadAsWindows1252(std::string& bytes) {
    const std::string name = DeclaredEncoding(bytes);
    if (IsOneOf(name, {"iso-8859-1", "iso_8859-1", "iso8859-1", "latin1", "latin-1", "l1", "windows-1252", "cp1252",
                       "us-ascii", "ascii"}))
        return true;
    if (IsOneOf(name, {"iso-8859-15", "iso_8859-15", "iso8859-15", "latin-9", "latin9", "l9"})) {
        Iso8859_15ToWindows1252(bytes);
        return true;
    }
    return name.empty() && !HasUtf16Mark(bytes) && !platform::IsValidUtf8(bytes);
}

// The character a reference between '&' and ';' stands for; false when it is none we know.
bool ReferencedCharacter(std::string_view ref, char32_t& cp) {
    if (ref == "amp") cp = '&';
    else if (ref == "lt") cp = '<';
    else if (ref == "gt") cp = '>';
    else if (ref == "quot") cp = '"';
    else if (ref == "apos") cp = '\'';
    else {
        if (ref.size() < 2 || ref[0] != '#') return false;
        const bool hex = ref[1] == 'x';
        std::string_view digits = ref.substr(hex ? 2 : 1);
        if (digits.empty()) return false;
        // Leading zeros are allowed in any number; after them, no character needs more than seven digits.
        while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
        if (digits.size() > 7) return false;
        std::uint32_t value = 0;
        for (const char c : digits) {
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            if (d < 0) return false;
            value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        }
        if (value == 0 || value > 0x10FFFF) return false;
        cp = value;
    }
    return true;
}

// Text as the parser left it (references not replaced) appended with its references replaced: as bytes of the
// code page for a single-byte file, as UTF-8 otherwise. A reference we do not know stays as written.
void AppendDecoded(std::string& out, std::string_view raw, bool singleByte) {
    const auto inReference = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#';
    };
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // The reference's end: looking no further than its characters keeps the decoding linear.
        std::size_t semi = i + 1;
        if (raw[i] == '&') {
            while (semi < raw.size() && inReference(raw[semi])) ++semi;
        }
        char32_t cp = 0;
        if (raw[i] != '&' || semi >= raw.size() || raw[semi] != ';' ||
            !ReferencedCharacter(raw.substr(i + 1, semi - i - 1), cp)) {
            out += raw[i];
            continue;
        }
        if (singleByte) {
            std::string utf8;
            platform::AppendUtf8(utf8, cp);
            out += platform::Ansi(utf8);
        } else {
            platform::AppendUtf8(out, cp);
        }
        i = semi;
    }
}

// --- Reading a news file -----------------------------------------------------------------------------------

struct WellFormedCheck {
    XML_Parser parser = nullptr;
    int depth = 0;
};

void XMLCALL CheckStart(void* data, const XML_Char*, const XML_Char**) {
    auto* check = static_cast<WellFormedCheck*>(data);
    if (++check->depth > MaxNewsFileDepth) XML_StopParser(check->parser, XML_FALSE);
}

void XMLCALL CheckEnd(void* data, const XML_Char*) { --static_cast<WellFormedCheck*>(data)->depth; }

// A news file needs no document type: its declarations could give elements attributes that the file does
// not show, which the tree built afterwards would not have.
void XMLCALL RefuseDocumentType(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    XML_StopParser(static_cast<WellFormedCheck*>(data)->parser, XML_FALSE);
}

// A news file needs no entities of its own; declaring them is how documents make a parser expand text
// without bound.
void XMLCALL RefuseEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
    XML_StopParser(static_cast<WellFormedCheck*>(data)->parser, XML_FALSE);
}

// Whether the bytes are well-formed XML within the depth limit, by a conforming parser; pugixml, which builds
// the tree afterwards, lets some faults pass. Nothing is fetched: no external entity is ever resolved.
bool IsWellFormed(const std::string& bytes, bool singleByte) {
    // The encoding given here overrides the file's declaration, and ISO-8859-1 takes every byte as a
    // character, as the Windows-1252 text is.
    XML_Parser parser = XML_ParserCreate(singleByte ? "ISO-8859-1" : nullptr);
    if (!parser) return false;
    WellFormedCheck check;
    check.parser = parser;
    XML_SetUserData(parser, &check);
    XML_SetElementHandler(parser, CheckStart, CheckEnd);
    XML_SetStartDoctypeDeclHandler(parser, RefuseDocumentType);
    XML_SetEntityDeclHandler(parser, RefuseEntity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    constexpr std::size_t chunk = 65536;
    bool ok = true;
    std::size_t at = 0;
    do {
        const std::size_t len = std::min(chunk, bytes.size() - at);
        const bool last = at + len == bytes.size();
        ok = XML_Parse(parser, bytes.data() + at, static_cast<int>(len), last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
        at += len;
    } while (ok && at < bytes.size());
    XML_ParserFree(parser);
    return ok;
}

class NewsFileReader {
public:
    explicit NewsFileReader(bool singleByte) : single_byte_(singleByte) {}

    // The element's own text: its character data and character-data sections, in order, references
    // replaced; as Windows-1252 bytes.
    std::string Text(pugi::xml_node element) const {
        std::string out;
        for (pugi::xml_node n = element.first_child(); n; n = n.next_sibling()) AppendText(out, n);
        return single_byte_ ? out : platform::Ansi(out);
    }

    // A value's text without the white space around it, which the file's layout puts there.
    std::string ValueText(pugi::xml_node element) const { return std::string(TrimXmlSpace(Text(element))); }

    // All text under the element, that of its child elements included, in document order: a word marked
    // up inside a line is part of the line.
    std::string AllText(pugi::xml_node element) const {
        std::string out;
        pugi::xml_node n = element.first_child();
        while (n) {
            AppendText(out, n);
            if (n.first_child()) {
                n = n.first_child();
                continue;
            }
            while (n && n != element && !n.next_sibling()) n = n.parent();
            if (!n || n == element) break;
            n = n.next_sibling();
        }
        return single_byte_ ? out : platform::Ansi(out);
    }

    std::string Value(pugi::xml_attribute attribute) const {
        std::string out;
        AppendDecoded(out, attribute.value(), single_byte_);
        return single_byte_ ? out : platform::Ansi(out);
    }

    static pugi::xml_node Child(pugi::xml_node parent, const char* name) {
        for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
            if (n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0) return n;
        }
        return {};
    }

    // The message of one element of "Messages"; false when the element is incomplete or invalid, which ends the
    // reading of its file.
    bool Read(pugi::xml_node element, std::unique_ptr<TSingleMessage>& message) const {
        const pugi::xml_attribute id = element.attribute("id");
        const pugi::xml_node start = Child(element, "Start_Date");
        const pugi::xml_node end = Child(element, "End_Date");
        const pugi::xml_node serverDown = Child(element, "Server_Down");
        const pugi::xml_node showOnce = Child(element, "Show_Once");
        const pugi::xml_node body = Child(element, "Body");
        const pugi::xml_node hyperlink = Child(element, "Hyperlink_ScannerID");
        if (!id || !start || !end || !serverDown || !showOnce || !body || !hyperlink) return false;
        platform::TDateTime startDate = 0, endDate = 0;
        if (!TryStrToMessageDate(ValueText(start), startDate) || !TryStrToMessageDate(ValueText(end), endDate))
            return false;
        bool hyperlinkScannerId = false;
        if (!TryStrToMessageBool(ValueText(hyperlink), hyperlinkScannerId)) return false;
        std::vector<std::string> lines;
        for (pugi::xml_node line = body.first_child(); line; line = line.next_sibling()) {
            if (line.type() == pugi::node_element) lines.push_back(AllText(line));
        }
        message = std::make_unique<TSingleMessage>(Value(id), startDate, endDate, std::move(lines),
                                                   StrToMessageBool(ValueText(serverDown)),
                                                   StrToMessageBool(ValueText(showOnce)));
        return true;
    }

private:
    void AppendText(std::string& out, pugi::xml_node n) const {
        if (n.type() == pugi::node_pcdata) AppendDecoded(out, n.value(), single_byte_);
        else if (n.type() == pugi::node_cdata) out += n.value();
    }

    bool single_byte_;
};

platform::TDateTime Today() { return std::floor(platform::GetClock().Now()); }

// A whole decimal number with an optional sign.
bool TryWholeNumber(std::string_view text, int& value) {
    std::size_t at = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    if (at == text.size()) return false;
    long long v = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
        if (v > 1000000) return false;  // no part of a date comes near
    }
    value = static_cast<int>(text[0] == '-' ? -v : v);
    return true;
}

}  // namespace

// --- TSingleMessage ----------------------------------------------------------------------------------------

TSingleMessage::TSingleMessage(std::string ID, platform::TDateTime StartDate, platform::TDateTime EndDate,
                               std::vector<std::string> Body, bool ServerDown, bool ShowOnce)
    : ID(std::move(ID)),
      StartDate(StartDate),
      EndDate(EndDate),
      Body(std::move(Body)),
      ServerDown(ServerDown),
      ShowOnce(ShowOnce) {}

bool TSingleMessage::IsCurrentOn(platform::TDateTime day) const { return StartDate <= day && day <= EndDate; }

// --- TMessages ---------------------------------------------------------------------------------------------

TSingleMessage& TMessages::GetItem(int Index) const { return *items_.at(static_cast<std::size_t>(Index)); }

int TMessages::IndexOf(const TSingleMessage* Message) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == Message) return static_cast<int>(i);
    }
    return -1;
}

void TMessages::Add(std::unique_ptr<TSingleMessage> Message) { items_.push_back(std::move(Message)); }

void TMessages::DeleteItem(int Index) {
    if (Index < 0 || Index >= Count()) throw std::out_of_range("message index out of range");
    items_.erase(items_.begin() + Index);
}

void TMessages::BringToFront(const TSingleMessage* Message) {
    const int at = IndexOf(Message);
    if (at <= 0) return;
    std::rotate(items_.begin(), items_.begin() + at, items_.begin() + at + 1);
}

bool TMessages::IsDeleted(const std::string& ID) const {
    return std::any_of(DeletedIDs.begin(), DeletedIDs.end(),
                       [&](const std::string& deleted) { return platform::SameTextIgnoringCase(deleted, ID); });
}

int TMessages::AddMessFile(const std::string& FileName, pugi::xml_document& Reader) {
    Reader.reset();
    std::string bytes;
    if (!ReadNewsFile(FileName, bytes)) return 0;
    const bool singleByte = ReadAsWindows1252(bytes);
    if (!IsWellFormed(bytes, singleByte)) return 0;
    // No escapes: references are replaced by us, into the code page's bytes; no document type, comments or
    // processing instructions in the tree. Blanks between two marked-up words of a line are text.
    constexpr unsigned options =
        pugi::parse_cdata | pugi::parse_eol | pugi::parse_wconv_attribute | pugi::parse_ws_pcdata;
    const pugi::xml_parse_result parsed = Reader.load_buffer(bytes.data(), bytes.size(), options,
                                                             singleByte ? pugi::encoding_utf8 : pugi::encoding_auto);
    bytes = std::string();
    if (!parsed) return 0;

    const NewsFileReader reader(singleByte);
    const pugi::xml_node messages = NewsFileReader::Child(Reader.document_element(), "Messages");
    const platform::TDateTime today = Today();
    int taken = 0;
    for (pugi::xml_node element = messages.first_child(); element; element = element.next_sibling()) {
        if (element.type() != pugi::node_element) continue;
        std::unique_ptr<TSingleMessage> message;
        if (!reader.Read(element, message)) break;
        if (!message->IsCurrentOn(today) || IsDeleted(message->ID)) continue;
        Add(std::move(message));
        ++taken;
    }
    Reader.reset();
    return taken;
}

// --- Texts of a news file ----------------------------------------------------------------------------------

bool TryStrToMessageDate(const std::string& Text, platform::TDateTime& Date) {
    const platform::DateTimeFields today = platform::DecodeDateTime(Today());
    const std::string_view text(Text);
    const std::string_view yearText = text.substr(0, 4);
    const std::string_view monthText = text.size() > 4 ? text.substr(4, 2) : std::string_view();
    const std::string_view dayText = text.size() >= 2 ? text.substr(text.size() - 2) : text;
    int year = today.Year, month = today.Month, day = today.Day;
    if (!TryWholeNumber(yearText, year)) year = today.Year;
    if (!TryWholeNumber(monthText, month)) month = today.Month;
    if (!TryWholeNumber(dayText, day)) day = today.Day;
    return platform::TryEncodeDate(year, month, day, Date);
}

platform::TDateTime StrToMessageDate(const std::string& Text) {
    platform::TDateTime date = 0;
    if (!TryStrToMessageDate(Text, date)) throw EMessageDateError("'" + Text + "' is not a valid date");
    return date;
}

bool TryStrToMessageBool(const std::string& Text, bool& Value) {
    if (platform::SameTextIgnoringCase(Text, "True")) {
        Value = true;
        return true;
    }
    if (platform::SameTextIgnoringCase(Text, "False")) {
        Value = false;
        return true;
    }
    // A decimal number, with an optional sign, fraction and exponent.
    std::size_t i = Text.empty() || (Text[0] != '+' && Text[0] != '-') ? 0 : 1;
    std::size_t digits = 0;
    while (i < Text.size() && Text[i] >= '0' && Text[i] <= '9') ++i, ++digits;
    if (i < Text.size() && Text[i] == '.') {
        ++i;
        while (i < Text.size() && Text[i] >= '0' && Text[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < Text.size() && (Text[i] == 'e' || Text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < Text.size() && (Text[j] == '+' || Text[j] == '-')) ++j;
        const std::size_t expStart = j;
        while (j < Text.size() && Text[j] >= '0' && Text[j] <= '9') ++j;
        if (j == expStart) return false;
        i = j;
    }
    if (i != Text.size()) return false;
    Value = std::strtod(Text.c_str(), nullptr) != 0.0;
    return true;
}

bool StrToMessageBool(const std::string& Text) {
    bool value = false;
    return TryStrToMessageBool(Text, value) && value;
}

// --- Marker search -----------------------------------------------------------------------------------------

std::int64_t FindTextInFile(const std::string& FileName, const std::string& Text) {
    if (Text.empty()) return -1;
    FileHandle file(FileName);
    if (!file.IsRegularFile()) return -1;
    // The searched bytes: the tail of what was read before (one byte short of the text, so an occurrence that
    // spans two blocks is found) followed by the new block.
    std::string window;
    std::int64_t windowStart = 0;  // file offset of window[0]
    char block[MarkerBlockSize];
    for (;;) {
        platform::GetClock().ProcessMessages();
        const ssize_t got = file.Read(block, sizeof block);
        if (got < 0) return -1;
        if (got == 0) return -1;
        window.append(block, static_cast<std::size_t>(got));
        const std::size_t at = window.find(Text);
        if (at != std::string::npos) return windowStart + static_cast<std::int64_t>(at);
        const std::size_t keep = std::min(window.size(), Text.size() - 1);
        windowStart += static_cast<std::int64_t>(window.size() - keep);
        window.erase(0, window.size() - keep);
    }
}

}  // namespace client
