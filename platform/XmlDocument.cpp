#include "platform/XmlDocument.h"

#include <expat.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// Values stay the bytes between their quotes; whitespace-only text between tags is dropped.
constexpr unsigned ParseOptions = pugi::parse_minimal;

// pugixml takes a NUL for the end of the text. In the working copy it becomes a byte that is no markup and
// no blank, so that the structure and every offset stay those of the file.
constexpr char NulStandIn = '\x01';

// The offset after the next occurrence of terminator at or after from, or npos.
std::size_t After(const std::string& s, std::size_t from, std::string_view terminator) {
    const std::size_t at = s.find(terminator, from);
    return at == std::string::npos ? at : at + terminator.size();
}

// The offset of the '>' that ends the tag starting at from, skipping quoted values; npos when none.
std::size_t TagEnd(const std::string& s, std::size_t from) {
    char quote = 0;
    for (std::size_t i = from; i < s.size(); ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string::npos;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte a character reference stands for ("#xE4" or "#228"), or -1 when it is none or above 0xFF.
int ReferencedByte(std::string_view ref) {
    if (ref.size() < 2 || ref[0] != '#') return -1;
    const bool hex = ref[1] == 'x' || ref[1] == 'X';
    std::string_view digits = ref.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) return -1;
    long value = 0;
    for (char c : digits) {
        const int d = hex ? HexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (d < 0) return -1;
        value = value * (hex ? 16 : 10) + d;
    }
    return value <= 0xFF ? static_cast<int>(value) : -1;
}

// Our writer puts every byte of a value into the file as it is, apart from the escapes, so values may hold
// control bytes that XML does not allow anywhere. They are no markup, and the file's structure is the same
// with a blank in their place; elsewhere (in names, between tags) they stay and make the file ill-formed.
bool IsControlByteXmlRefuses(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// A copy of the bytes with the control bytes inside quoted attribute values of tags made blanks. Comments,
// processing instructions, character data sections and declarations are stepped over whole.
std::string WithValueControlBytesBlanked(const std::string& s) {
    std::string out = s;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t lt = s.find('<', i);
        if (lt == std::string::npos) break;
        const std::string_view rest(s.data() + lt, s.size() - lt);
        std::size_t next = std::string::npos;
        if (rest.starts_with("<!--")) {
            next = After(s, lt + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            next = After(s, lt + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            next = After(s, lt + 2, "?>");
        } else if (rest.starts_with("<!")) {
            next = After(s, lt + 2, ">");
        } else {
            char quote = 0;
            std::size_t j = lt + 1;
            for (; j < s.size(); ++j) {
                const char c = s[j];
                if (quote) {
                    if (c == quote) quote = 0;
                    else if (IsControlByteXmlRefuses(c)) out[j] = ' ';
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            next = j < s.size() ? j + 1 : std::string::npos;
        }
        if (next == std::string::npos) break;
        i = next;
    }
    return out;
}

// What expat accepts but we do not: a document type declaration with an internal subset or an external one.
// Its declarations could define entities (text of any size) or attribute defaults that the file does not
// show, and an external subset, which nobody reads, leaves its entity references undefined.
struct ExpatCheck {
    XML_Parser parser = nullptr;
    std::string refused;

    static void XMLCALL OnDoctype(void* self, const XML_Char*, const XML_Char* sysid, const XML_Char* pubid,
                                  int has_internal_subset) {
        if (!sysid && !pubid && !has_internal_subset) return;
        auto* check = static_cast<ExpatCheck*>(self);
        check->refused = "a document type declaration with declarations is not accepted";
        XML_StopParser(check->parser, XML_FALSE);
    }
};

// Whether the bytes are a well-formed XML document, as a conforming parser judges it.
bool IsWellFormed(const std::string& bytes, std::string* error) {
    const std::string copy = WithValueControlBytesBlanked(bytes);
    ExpatCheck check;
    check.parser = XML_ParserCreate(nullptr);
    if (!check.parser) {
        if (error) *error = "out of memory";
        return false;
    }
    XML_SetUserData(check.parser, &check);
    XML_SetStartDoctypeDeclHandler(check.parser, &ExpatCheck::OnDoctype);
    constexpr std::size_t Chunk = 1 << 20;
    XML_Status status = XML_STATUS_OK;
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(Chunk, copy.size() - at);
        const bool last = at + n == copy.size();
        status = XML_Parse(check.parser, copy.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
        at += n;
    } while (status == XML_STATUS_OK && at < copy.size());
    const bool ok = status == XML_STATUS_OK && check.refused.empty();
    if (!ok && error) {
        const std::string why = !check.refused.empty() ? check.refused
                                                        : std::string(XML_ErrorString(XML_GetErrorCode(check.parser)));
        *error = why + " at line " + std::to_string(XML_GetCurrentLineNumber(check.parser)) + ", column " +
                 std::to_string(XML_GetCurrentColumnNumber(check.parser) + 1);
    }
    XML_ParserFree(check.parser);
    return ok;
}

}  // namespace

// --- Writing -------------------------------------------------------------------------------------------

std::string XmlEscapeAttribute(std::string_view value) {
    std::string out;
    out.reserve(value.size() + value.size() / 8);
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                if (c >= 0x80) {
                    out += "&#x";
                    out += HexDigits[c >> 4];
                    out += HexDigits[c & 0x0F];
                    out += ';';
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

XmlElement& XmlElement::AddChild(std::string name) {
    Children.emplace_back(std::move(name));
    return Children.back();
}

XmlElement& XmlElement::AddAttribute(std::string name, std::string value) {
    Attributes.emplace_back(std::move(name), std::move(value));
    return *this;
}

void AppendXmlElement(std::string& out, const XmlElement& element, int depth) {
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    out += indent;
    out += '<';
    out += element.Name;
    for (const auto& [name, value] : element.Attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        out += XmlEscapeAttribute(value);
        out += '"';
    }
    if (element.Children.empty()) {
        out += "/>\r\n";
        return;
    }
    out += ">\r\n";
    for (const XmlElement& child : element.Children) AppendXmlElement(out, child, depth + 1);
    out += indent;
    out += "</";
    out += element.Name;
    out += ">\r\n";
}

std::string XmlDocumentBytes(const XmlElement& root) {
    std::string out(XmlDeclaration);
    AppendXmlElement(out, root, 0);
    return out;
}

// --- Reading ---------------------------------------------------------------------------------------------

XmlDocument::XmlDocument() : own_(std::make_unique<pugi::xml_document>()), doc_(own_.get()) {}

XmlDocument::XmlDocument(pugi::xml_document& external) : doc_(&external) {}

XmlDocument::~XmlDocument() { Clear(); }

void XmlDocument::Clear() {
    doc_->reset();
    bytes_.clear();
    work_.reset();
    work_size_ = 0;
}

bool XmlDocument::LoadFromBytes(std::string bytes, std::string* error) {
    Clear();
    // pugixml builds the tree but lets through what a conforming parser refuses (a repeated attribute, an
    // undefined entity, a second root, ...); such a file would be refused wherever it went.
    if (!IsWellFormed(bytes, error)) return false;
    bytes_ = std::move(bytes);
    work_size_ = bytes_.size();
    work_ = std::make_unique<char[]>(work_size_ + 1);
    for (std::size_t i = 0; i < work_size_; ++i) work_[i] = bytes_[i] == '\0' ? NulStandIn : bytes_[i];
    work_[work_size_] = '\0';
    // As UTF-8, pugixml converts nothing and parses the copy where it lies; bytes above 0x7F pass as they are.
    const pugi::xml_parse_result result =
        doc_->load_buffer_inplace(work_.get(), work_size_, ParseOptions, pugi::encoding_utf8);
    if (!result || !doc_->document_element()) {
        if (error) {
            *error = result ? std::string("no root element")
                            : std::string(result.description()) + " at byte " + std::to_string(result.offset);
        }
        Clear();
        return false;
    }
    return true;
}

pugi::xml_node XmlDocument::Root() const { return doc_->document_element(); }

pugi::xml_node XmlDocument::Child(pugi::xml_node parent, const char* name) {
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0) return n;
    }
    return pugi::xml_node();
}

int XmlDocument::ChildElementCount(pugi::xml_node node) {
    int count = 0;
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element) ++count;
    }
    return count;
}

bool XmlDocument::OffsetOf(const char* p, std::size_t& offset) const {
    if (!work_ || p < work_.get() || p > work_.get() + work_size_) return false;
    offset = static_cast<std::size_t>(p - work_.get());
    return true;
}

bool XmlDocument::ValueSpan(pugi::xml_attribute attribute, std::size_t& begin, std::size_t& end) const {
    if (!attribute) return false;
    const char* value = attribute.value();
    if (!OffsetOf(value, begin)) return false;
    end = begin + std::strlen(value);
    return end <= bytes_.size();
}

std::string XmlDocument::RawValue(pugi::xml_attribute attribute) const {
    std::size_t begin = 0, end = 0;
    if (!ValueSpan(attribute, begin, end)) return std::string();
    return bytes_.substr(begin, end - begin);
}

std::string XmlDocument::Value(pugi::xml_attribute attribute) const {
    const std::string raw = RawValue(attribute);
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const std::size_t semi = raw[i] == '&' ? raw.find(';', i + 1) : std::string::npos;
        if (semi == std::string::npos) {
            out += raw[i];
            continue;
        }
        const std::string_view name(raw.data() + i + 1, semi - i - 1);
        int byte = -1;
        if (name == "amp") byte = '&';
        else if (name == "lt") byte = '<';
        else if (name == "gt") byte = '>';
        else if (name == "quot") byte = '"';
        else if (name == "apos") byte = '\'';
        else byte = ReferencedByte(name);
        if (byte < 0) {
            out += raw[i];
            continue;
        }
        out += static_cast<char>(byte);
        i = semi;
    }
    return out;
}

bool XmlDocument::StartOffset(pugi::xml_node element, std::size_t& begin) const {
    if (element.type() != pugi::node_element) return false;
    std::size_t name = 0;
    if (!OffsetOf(element.name(), name) || name == 0 || bytes_[name - 1] != '<') return false;
    begin = name - 1;
    return true;
}

bool XmlDocument::ClosingTag(pugi::xml_node element, std::size_t& begin, std::size_t& end, bool& selfClosing) const {
    std::size_t start = 0;
    if (!StartOffset(element, start)) return false;
    const std::string& s = bytes_;
    std::size_t pos = TagEnd(s, start);
    if (pos == std::string::npos) return false;
    if (s[pos - 1] == '/') {
        selfClosing = true;
        begin = pos - 1;
        end = pos + 1;
        return true;
    }
    // The document is well-formed (pugixml said so): count start and end tags, stepping over comments,
    // character data sections, processing instructions and quoted values.
    int depth = 1;
    for (pos = pos + 1;;) {
        pos = s.find('<', pos);
        if (pos == std::string::npos) return false;
        const std::string_view rest(s.data() + pos, s.size() - pos);
        std::size_t next = std::string::npos;
        if (rest.starts_with("<!--")) {
            next = After(s, pos + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            next = After(s, pos + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            next = After(s, pos + 2, "?>");
        } else if (rest.starts_with("</")) {
            const std::size_t close = s.find('>', pos);
            if (close == std::string::npos) return false;
            if (--depth == 0) {
                selfClosing = false;
                begin = pos;
                end = close + 1;
                return true;
            }
            next = close + 1;
        } else {
            const std::size_t close = TagEnd(s, pos);
            if (close == std::string::npos) return false;
            if (s[close - 1] != '/' && !rest.starts_with("<!")) ++depth;
            next = close + 1;
        }
        if (next == std::string::npos) return false;
        pos = next;
    }
}

}  // namespace platform
