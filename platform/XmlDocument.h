#pragma once
// XML of single-byte text, as the envelope file carries it.
//
// Writing is our own: the bytes of the file are fixed (declaration, CR LF, two blanks per level, attribute
// order, the escapes), so a tree of elements is turned into exactly those bytes here.
//
// Reading keeps the bytes: XmlDocument checks a file's structure with pugixml and answers where things lie
// in the bytes as they were read, so that a caller can change a value or add elements by splicing without
// touching any other byte. pugixml is told not to decode escapes, not to normalise blanks or line ends,
// and never sees a NUL byte (it would take it for the end of the text): every file our writer makes, with
// control bytes or NUL in its values, reads back.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

namespace platform {

// --- Writing -------------------------------------------------------------------------------------------

// An attribute value as the file holds it: & < > " ' as the five named escapes, every byte from 0x80 to
// 0xFF as &#x and two upper-case hex digits and ';', every other byte (control bytes too) as it is.
std::string XmlEscapeAttribute(std::string_view value);

// One element of a document to write: name, attributes in their order, children in their order.
struct XmlElement {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Attributes;
    std::vector<XmlElement> Children;

    XmlElement() = default;
    explicit XmlElement(std::string name) : Name(std::move(name)) {}
    XmlElement& AddChild(std::string name);
    XmlElement& AddAttribute(std::string name, std::string value);
};

// The first line of every document we write, CR LF included.
inline constexpr std::string_view XmlDeclaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";

// Appends the lines of an element at a nesting depth (two blanks a level): an element with children as
// its opening line, the children and its closing line; one without as a single line ending in "/>".
void AppendXmlElement(std::string& out, const XmlElement& element, int depth);
// The whole document: the declaration, then the root at column 1.
std::string XmlDocumentBytes(const XmlElement& root);

// --- Reading ---------------------------------------------------------------------------------------------

class XmlDocument {
public:
    // Works in a pugixml document of its own, or in one that the caller owns (the scanner component keeps
    // one for its envelope).
    XmlDocument();
    explicit XmlDocument(pugi::xml_document& external);
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Parses bytes. False, with pugixml's description and the byte offset in *error, for text that is no
    // well-formed XML; the document is then empty.
    bool LoadFromBytes(std::string bytes, std::string* error = nullptr);
    // Empties the document and drops the bytes.
    void Clear();

    // The bytes as they were read.
    const std::string& Bytes() const { return bytes_; }
    // The first element of the document; empty when none was loaded.
    pugi::xml_node Root() const;
    // The first child element of a node with that name (exact), or an empty node.
    static pugi::xml_node Child(pugi::xml_node parent, const char* name);
    // The number of child elements of a node.
    static int ChildElementCount(pugi::xml_node node);

    // Where an attribute's value lies in Bytes(), between its quotes, as begin and end offsets.
    bool ValueSpan(pugi::xml_attribute attribute, std::size_t& begin, std::size_t& end) const;
    // An attribute's value as the bytes between its quotes (escapes not decoded).
    std::string RawValue(pugi::xml_attribute attribute) const;
    // An attribute's value as text: the five named escapes and character references decoded, a reference
    // above 0xFF kept as written.
    std::string Value(pugi::xml_attribute attribute) const;

    // Where an element starts in Bytes() (its '<').
    bool StartOffset(pugi::xml_node element, std::size_t& begin) const;
    // Where an element's closing tag lies in Bytes(): the '<' of "</name>" and the offset after its '>'.
    // For an element written as "<name .../>", begin is the '/' of "/>" and selfClosing is set.
    bool ClosingTag(pugi::xml_node element, std::size_t& begin, std::size_t& end, bool& selfClosing) const;

private:
    bool OffsetOf(const char* p, std::size_t& offset) const;

    std::unique_ptr<pugi::xml_document> own_;
    pugi::xml_document* doc_;
    std::string bytes_;
    // pugixml parses this copy in place, so names and values point into it at the offsets of bytes_.
    std::unique_ptr<char[]> work_;
    std::size_t work_size_ = 0;
};

}  // namespace platform
