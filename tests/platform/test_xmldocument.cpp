/*
 * Checks the XML writer and the strict reader. XmlEscapeAttribute and XmlDocumentBytes write
 * iso-8859-1 documents with CRLF line ends, two-space indentation and attributes in the order they
 * were added. XmlDocument::LoadFromBytes refuses anything that is not well-formed and keeps the
 * original bytes. It then gives decoded values, raw values and byte offsets of values and closing
 * tags within that text. A round trip of all 256 byte values ties writer and reader together.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/XmlDocument.h"

using namespace std::string_literals;
using platform::XmlDocument;
using platform::XmlElement;

namespace {

// The five marks & < > " ' become named escapes, and bytes from 0x80 become &#xHH; in upper-case
// hex. Control bytes and 7F stay as they are.
TEST(XmlEscapeAttribute, NamedEscapesHexForHighBytesAndEverythingElseAsItIs) {
    EXPECT_EQ(platform::XmlEscapeAttribute("A&<\xE4\""), "A&amp;&lt;&#xE4;&quot;");
    EXPECT_EQ(platform::XmlEscapeAttribute("'>\x80\xFF\x7F"), "&apos;&gt;&#x80;&#xFF;\x7F");
    // The s suffix keeps the leading NUL, which a plain literal would end the string at.
    EXPECT_EQ(platform::XmlEscapeAttribute("\0\x01\t\r\n"s), "\0\x01\t\r\n"s);
    EXPECT_EQ(platform::XmlEscapeAttribute(""), "");
}

// Childless elements close with "/>", and an empty attribute is still written as b="".
TEST(XmlWriter, LinesIndentationAndAttributeOrder) {
    XmlElement root("r");
    XmlElement& a = root.AddChild("a");
    // AddAttribute returns its element so calls chain, and AddChild returns the new child.
    a.AddAttribute("z", "1").AddAttribute("b", "");
    a.AddChild("leaf").AddAttribute("v", "x");
    root.AddChild("empty");
    EXPECT_EQ(platform::XmlDocumentBytes(root),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
              "<r>\r\n"
              "  <a z=\"1\" b=\"\">\r\n"
              "    <leaf v=\"x\"/>\r\n"
              "  </a>\r\n"
              "  <empty/>\r\n"
              "</r>\r\n");
}

TEST(XmlDocument, ReadsBackEveryValueOurWriterMakes) {
    // Every byte value in one attribute, line ends, tabs and NUL included.
    std::string all;
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
    XmlElement root("r");
    // The second attribute keeps leading, inner and trailing double blanks, which must survive
    // reading untouched.
    root.AddChild("e").AddAttribute("v", all).AddAttribute("w", "  two  blanks  ");
    const std::string bytes = platform::XmlDocumentBytes(root);
    // Each byte as the format has it: control bytes as they are, the five marks as named escapes, every byte
    // from 0x80 as a hexadecimal character reference.
    const std::string escaped =
        "\0\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F"s
        " !&quot;#$%&amp;&apos;()*+,-./0123456789:;&lt;=&gt;?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\x7F"
        "&#x80;&#x81;&#x82;&#x83;&#x84;&#x85;&#x86;&#x87;&#x88;&#x89;&#x8A;&#x8B;"
        "&#x8C;&#x8D;&#x8E;&#x8F;&#x90;&#x91;&#x92;&#x93;&#x94;&#x95;&#x96;&#x97;"
        "&#x98;&#x99;&#x9A;&#x9B;&#x9C;&#x9D;&#x9E;&#x9F;&#xA0;&#xA1;&#xA2;&#xA3;"
        "&#xA4;&#xA5;&#xA6;&#xA7;&#xA8;&#xA9;&#xAA;&#xAB;&#xAC;&#xAD;&#xAE;&#xAF;"
        "&#xB0;&#xB1;&#xB2;&#xB3;&#xB4;&#xB5;&#xB6;&#xB7;&#xB8;&#xB9;&#xBA;&#xBB;"
        "&#xBC;&#xBD;&#xBE;&#xBF;&#xC0;&#xC1;&#xC2;&#xC3;&#xC4;&#xC5;&#xC6;&#xC7;"
        "&#xC8;&#xC9;&#xCA;&#xCB;&#xCC;&#xCD;&#xCE;&#xCF;&#xD0;&#xD1;&#xD2;&#xD3;"
        "&#xD4;&#xD5;&#xD6;&#xD7;&#xD8;&#xD9;&#xDA;&#xDB;&#xDC;&#xDD;&#xDE;&#xDF;"
        "&#xE0;&#xE1;&#xE2;&#xE3;&#xE4;&#xE5;&#xE6;&#xE7;&#xE8;&#xE9;&#xEA;&#xEB;"
        "&#xEC;&#xED;&#xEE;&#xEF;&#xF0;&#xF1;&#xF2;&#xF3;&#xF4;&#xF5;&#xF6;&#xF7;"
        "&#xF8;&#xF9;&#xFA;&#xFB;&#xFC;&#xFD;&#xFE;&#xFF;";
    EXPECT_EQ(bytes, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<r>\r\n  <e v=\"" + escaped +
                         "\" w=\"  two  blanks  \"/>\r\n</r>\r\n");

    XmlDocument doc;
    std::string error;
    ASSERT_TRUE(doc.LoadFromBytes(bytes, &error)) << error;
    // Bytes gives back the text exactly as it was loaded.
    EXPECT_EQ(doc.Bytes(), bytes);
    const pugi::xml_node e = XmlDocument::Child(doc.Root(), "e");
    // Value undoes every escape, so all 256 bytes, NUL included, come back.
    EXPECT_EQ(doc.Value(e.attribute("v")), all);
    EXPECT_EQ(doc.Value(e.attribute("w")), "  two  blanks  ");
    // RawValue is the text between the quotes, with its escapes still in place.
    EXPECT_EQ(doc.RawValue(e.attribute("v")), escaped);
    std::size_t begin = 0, end = 0;
    // ValueSpan gives offsets into the original bytes, with begin just after the opening quote and
    // end on the closing quote.
    ASSERT_TRUE(doc.ValueSpan(e.attribute("w"), begin, end));
    EXPECT_EQ(bytes.substr(begin - 3, 3), "w=\"");
    EXPECT_EQ(bytes[end], '"');
}

TEST(XmlDocument, RefusesTextThatIsNoWellFormedXml) {
    XmlDocument doc;
    std::string error;
    const std::string texts[] = {
        "", "no xml", "<a><b></a>", "<a x=\"1></a>", "<a>\r\n  <b/>\r\n", "<?xml version=\"1.0\"?>",
        // What a lenient parser lets through.
        "<r><body><codes deviceid=\"a\" deviceid=\"b\"/></body></r>",
        "<r v=\"&bogus;\"/>",
        "<r v=\"a<b\"/>",
        "<r v=\"a&b\"/>",
        "<r v=\"&#0;\"/>",
        "<r v=\"&#1;\"/>",
        "<r/><r/>",
        "<r/>text",
        " <?xml version=\"1.0\"?><r/>",
        "<!DOCTYPE r [<!ENTITY e \"x\">]><r v=\"&e;\"/>",
        "<!DOCTYPE r [<!ENTITY % p \"x\">]><r/>",
        "<!DOCTYPE r SYSTEM \"r.dtd\"><r v=\"&e;\"/>",
        // Control bytes are kept only inside values.
        "<r\x01/>",
        "<r>\x01</r>",
        "<r v=\"1\"\x01/>",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><r v=\"\xE4\"/>",
    };
    // Besides plain syntax errors, the cases refuse the following: duplicate attributes, unknown
    // entities, a raw < or & in a value, references to bytes 0 or 1, two roots, text after the
    // root and blanks before the declaration. Entity declarations or an external DTD, control
    // bytes outside values and a declared encoding other than iso-8859-1 are refused too.
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(doc.LoadFromBytes(text, &error));
        EXPECT_FALSE(error.empty());
        // After a failed load no root is left, even though the same document object is reused for
        // every case.
        EXPECT_FALSE(doc.Root());
    }
}

TEST(XmlDocument, AcceptsWellFormedTextThatOurWriterDoesNotMake) {
    XmlDocument doc;
    std::string error;
    const std::string texts[] = {
        "<!DOCTYPE r><r/>",
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<!-- \"' \x01? no: comments hold no control bytes --><r/>",
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><r v=\"\xE4\" w='\"&amp;&lt;&gt;&quot;&apos;&#xFF;'>t&#228;</r>",
        "<r><![CDATA[<not markup> & \"]]><?pi data?></r>\r\n<!-- after -->\r\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // The second text has byte 01 inside a comment, so only that one must be refused. The
        // expected result is whether the text holds that byte.
        EXPECT_EQ(doc.LoadFromBytes(text, &error), text.find('\x01') == std::string::npos) << error;
    }
}

// ClosingTag skips the "</codes>" that sits in a quoted value, a comment, a CDATA section and a
// processing instruction, and it also skips the nested codes elements. begin lands on the '<' of
// the last "</codes>".
TEST(XmlDocument, FindsClosingTagsPastCommentsSectionsAndQuotedMarkup) {
    const std::string text =
        "<r><codes a=\"/codes>\"><!-- </codes> --><![CDATA[</codes>]]><?pi </codes>?><codes/><codes>x</codes>\n"
        "  </codes><next/></r>";
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(text));
    const pugi::xml_node codes = XmlDocument::Child(doc.Root(), "codes");
    std::size_t begin = 0, end = 0;
    bool selfClosing = true;
    ASSERT_TRUE(doc.ClosingTag(codes, begin, end, selfClosing));
    EXPECT_FALSE(selfClosing);
    EXPECT_EQ(begin, text.rfind("</codes>"));
    // 8 is the length of "</codes>", so end is the position just past its '>'.
    EXPECT_EQ(end, begin + 8);
    // Only element children count: the two nested codes elements, not the comment, the CDATA
    // section or the processing instruction.
    EXPECT_EQ(XmlDocument::ChildElementCount(codes), 2);

    ASSERT_TRUE(doc.ClosingTag(XmlDocument::Child(doc.Root(), "next"), begin, end, selfClosing));
    // For a self-closing element, begin points at its "/>".
    EXPECT_TRUE(selfClosing);
    EXPECT_EQ(text.substr(begin, 2), "/>");
    EXPECT_FALSE(XmlDocument::Child(doc.Root(), "missing"));
}

// A character reference is decoded only when its value fits in one byte, so &#xe4; and &#228; both
// give E4 while &#x20AC; stays as written. Decoding runs once, so &amp;amp; gives &amp;.
TEST(XmlDocument, DecodesCharacterReferencesUpToOneByte) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes("<r v=\"&#xe4;&#228;&#x20AC;&amp;amp;&lt;\"/>"));
    EXPECT_EQ(doc.Value(doc.Root().attribute("v")), "\xE4\xE4&#x20AC;&amp;<");
}

}  // namespace
