// The panel server's reply to an envelope post, and the envelope readers the send run uses.

#include <gtest/gtest.h>

#include "client/SendRun.h"
#include "platform/DateTime.h"
#include "scanner/Envelope.h"
#include "support/TempDir.h"

using client::TSendRun;
using platform::EncodeDateTime;

namespace {

TEST(ServerReply, AStampOfAValidDateAndTimeAcceptsTheEnvelope) {
    // Every rejected reply must leave the output untouched, so each case starts from this time and
    // each rejected row expects it back.
    const platform::TDateTime before = EncodeDateTime(2001, 1, 1, 0, 0, 0);
    // The accepted rows show the layout: twelve digits read as two each for year after 2000,
    // month, day, hour, minute and second, with anything after them ignored, so "000229000000" is
    // valid because 2000 is a leap year.
    struct Case {
        const char* reply;
        bool accepted;
        platform::TDateTime time;
    } cases[] = {
        {"090315143045", true, EncodeDateTime(2009, 3, 15, 14, 30, 45)},
        {"090315143045 and anything after {it}", true, EncodeDateTime(2009, 3, 15, 14, 30, 45)},
        {"991231235959\r\nok", true, EncodeDateTime(2099, 12, 31, 23, 59, 59)},
        {"000229000000", true, EncodeDateTime(2000, 2, 29, 0, 0, 0)},
        {"0903151430", false, before},             // ten digits
        {"091315143045", false, before},           // month 13
        {"090230120000", false, before},           // 30 February
        {"010229120000", false, before},           // 29 February of a common year
        {"090315240000", false, before},           // hour 24
        {"090315126000", false, before},           // minute 60
        {"0903151430 5", false, before},           // a blank among the digits
        {"+90315143045", false, before},
        {"{Geraet unbekannt}", false, before},
        {"", false, before},
    };
    for (const Case& c : cases) {
        platform::TDateTime time = before;
        EXPECT_EQ(TSendRun::ParseServerTime(c.reply, time), c.accepted) << c.reply;
        EXPECT_EQ(time, c.time) << c.reply;
    }
}

// The text runs from just after the first '{' to the first '}' in the reply, so "{{nested}}"
// yields "{nested"; a '}' ahead of the first '{' ("}{x}") or an empty pair gives no message.
TEST(ServerReply, TheMessageIsTheTextBetweenTheFirstBraces) {
    struct Case {
        const char* reply;
        bool found;
        const char* message;
    } cases[] = {
        {"{Die Geraetenummer ist unbekannt}", true, "Die Geraetenummer ist unbekannt"},
        {"<html>Fehler: {Bitte spaeter} noch {einmal}</html>", true, "Bitte spaeter"},
        {"{a}", true, "a"},
        {"{{nested}}", true, "{nested"},
        {"{}", false, ""},
        {"} before {", false, ""},
        {"}{x}", false, ""},
        {"{no end", false, ""},
        {"no start}", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        // Unlike the time parser, a failed lookup must clear this, since every rejected row
        // expects an empty message.
        std::string message = "left over";
        EXPECT_EQ(TSendRun::ExtractServerMessage(c.reply, message), c.found) << c.reply;
        EXPECT_EQ(message, c.message) << c.reply;
    }
}

TEST(EnvelopeReaders, ReadTheCodesElementOfTheFile) {
    testsupport::TempDir dir;
    // A missing file is not an error for any of the three readers: it matches every id, has an
    // empty id and zero barcodes.
    const std::string file = dir.file("qelXMLFile.xml");
    // A missing file belongs to everyone and holds nothing.
    EXPECT_TRUE(TSendRun::XMLFileBelongsTo(file, "ANY"));
    EXPECT_EQ(TSendRun::GetXMLFileDeviceID(file), "");
    EXPECT_EQ(TSendRun::CountXMLBarcodes(file), 0);

    // A comment and loose text among the items must not be counted, so only the three item
    // elements give 3, and "&amp;" must be decoded before the id is compared.
    dir.write("qelXMLFile.xml",
              "<?xml version=\"1.0\"?>\r\n<dalvek_envelope><header/><body><codes deviceid=\"12AB&amp;34\" device=\"0\">"
              "<item barcode=\"1\"/><!-- note --><item barcode=\"2\"/>text<item barcode=\"3\"/></codes></body>"
              "</dalvek_envelope>");
    EXPECT_TRUE(TSendRun::XMLFileBelongsTo(file, "12AB&34"));
    // The id comparison is case-sensitive.
    EXPECT_FALSE(TSendRun::XMLFileBelongsTo(file, "12ab&34"));
    EXPECT_EQ(TSendRun::GetXMLFileDeviceID(file), "12AB&34");
    EXPECT_EQ(TSendRun::CountXMLBarcodes(file), 3);

    // Without the attribute the id reads as empty.
    dir.write("qelXMLFile.xml", "<dalvek_envelope><body><codes/></body></dalvek_envelope>");
    // A codes element without the deviceid attribute reads as an empty id, so only the empty
    // string matches it.
    EXPECT_TRUE(TSendRun::XMLFileBelongsTo(file, ""));
    EXPECT_EQ(TSendRun::CountXMLBarcodes(file), 0);

    // An unclosed document, an envelope without a body, a body without codes and an empty file
    // each make both readers throw EEnvelopeFile, unlike a missing file.
    for (const char* broken : {"<dalvek_envelope><body><codes deviceid=\"1\">", "<dalvek_envelope/>",
                               "<dalvek_envelope><body/></dalvek_envelope>", ""}) {
        dir.write("qelXMLFile.xml", broken);
        EXPECT_THROW(TSendRun::XMLFileBelongsTo(file, "1"), EEnvelopeFile) << broken;
        EXPECT_THROW(TSendRun::CountXMLBarcodes(file), EEnvelopeFile) << broken;
    }
}

}  // namespace
