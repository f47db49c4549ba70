#include <gtest/gtest.h>

#include <string>

#include "platform/XmlDocument.h"

using namespace std::string_literals;
using platform::XmlDocument;
using platform::XmlElement;

namespace {

TEST(XmlEscapeAttribute, NamedEscapesHexForHighBytesAndEverythingElseAsItIs) {
    EXPECT_EQ(platform::XmlEscapeAttribute("A&<\xE4\""), "A&amp;&lt;&#xE4;&quot;");
    EXPECT_EQ(platform::XmlEscapeAttribute("'>\x80\xFF\x7F"), "&apos;&gt;&#x80;&#xFF;\x7F");
    EXPECT_EQ(platform::XmlEscapeAttribute("\0\x01\t\r\n"s), "\0\x01\t\r\n"s);
    EXPECT_EQ(platform::XmlEscapeAttribute(""), "");
}

TEST(XmlWriter, LinesIndentationAndAttributeOrder) {
    XmlElement root("r");
    XmlElement& a = root.AddChild("a");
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
    root.AddChild("e").AddAttribute("v", all).AddAttribute("w", "  two  blanks  ");
    const std::string bytes = platform::XmlDocumentBytes(root);

    XmlDocument doc;
    std::string error;
    ASSERT_TRUE(doc.LoadFromBytes(bytes, &error)) << error;
    EXPECT_EQ(doc.Bytes(), bytes);
    const pugi::xml_node e = XmlDocument::Child(doc.Root(), "e");
    EXPECT_EQ(doc.Value(e.attribute("v")), all);
    EXPECT_EQ(doc.Value(e.attribute("w")), "  two  blanks  ");
    EXPECT_EQ(doc.RawValue(e.attribute("v")), platform::XmlEscapeAttribute(all));
    std::size_t begin = 0, end = 0;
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
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(doc.LoadFromBytes(text, &error));
        EXPECT_FALSE(error.empty());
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
        EXPECT_EQ(doc.LoadFromBytes(text, &error), text.find('\x01') == std::string::npos) << error;
    }
}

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
    EXPECT_EQ(end, begin + 8);
    EXPECT_EQ(XmlDocument::ChildElementCount(codes), 2);

    ASSERT_TRUE(doc.ClosingTag(XmlDocument::Child(doc.Root(), "next"), begin, end, selfClosing));
    EXPECT_TRUE(selfClosing);
    EXPECT_EQ(text.substr(begin, 2), "/>");
    EXPECT_FALSE(XmlDocument::Child(doc.Root(), "missing"));
}

TEST(XmlDocument, DecodesCharacterReferencesUpToOneByte) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes("<r v=\"&#xe4;&#228;&#x20AC;&amp;amp;&lt;\"/>"));
    EXPECT_EQ(doc.Value(doc.Root().attribute("v")), "\xE4\xE4&#x20AC;&amp;<");
}

}  // namespace
