/*
 * Tests WriteXMLFile, which writes the scanner's barcodes as an XML envelope. A missing or already
 * sent envelope is replaced by a new one holding the header, the device id and one item per
 * barcode. An unsent one is extended in place: only the deviceid value changes and the new items
 * go before the closing codes tag. An envelope that cannot be extended is renamed aside before a
 * new one is written. The fixture gives the scanner a fixed identity, a temporary os-release file
 * and a log, and a global file-system fault injector simulates read, write and examine errors.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "common/HouseholdFiles.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/LogFile.h"
#include "platform/XmlDocument.h"
#include "scanner/Envelope.h"
#include "scanner/Scanner.h"
#include "support/TempDir.h"

using platform::EncodeDateTime;
using namespace std::string_literals;

namespace {

// A scanner whose identity a test can set without a device.
struct EnvelopeScanner : TScanner {
    using TCustomScanner::FScannerOS;
    using TCustomScanner::FScannerSoftware;

    // Builds a TBarcode and hands it to the scanner's barcode list through a unique_ptr. Each
    // barcode becomes one item line when written.
    void AddBarcode(const std::string& symbology, const std::string& barcode, platform::TDateTime stamp) {
        auto b = std::make_unique<TBarcode>();
        b->Symbology = symbology;
        b->Barcode = barcode;
        b->TimeStamp = stamp;
        GetBarcodes().Add(std::move(b));
    }
};

// Each test gets its own temporary folder, and the envelope path lies inside it.
class EnvelopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The OS version is read from the file named by the environment variable, so the header's
        // os_version is fixed: the PRETTY_NAME value followed by a blank.
        dir.write("os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
        ::setenv("TERVIO_OS_RELEASE", dir.file("os-release").c_str(), 1);
        scanner.SetSoftware("Tervio-Client");
        scanner.SetConnectionType("USB");
        scanner.SetDevice("Terminal");
        // This file does not exist in the temporary folder, so the header's loaddll_version stays
        // empty.
        scanner.SetLoadDllFileName(dir.file("Loaddll.so"));
        // These are protected fields of TCustomScanner, made public by the using-declarations
        // above, so no device is needed to set them.
        scanner.FScannerSoftware = "TERM0100";
        scanner.FScannerOS = "OS 4.2.1";
        scanner.SerialNumber = "12AB34CD56EF789A";
        scanner.SetLogFile(&log);
    }
    // The fault injector is global. Clearing it here keeps a failed test from passing its faults
    // on to later ones.
    void TearDown() override {
        ::unsetenv("TERVIO_OS_RELEASE");
        platform::fs::SetFaultInjector({});
    }

    // The header exactly as a new envelope carries it, with CRLF line ends and two spaces of
    // indent per level. sw_ver 0.1 is the fallback version checked further down.
    std::string Header() const {
        return "  <header sw=\"Tervio-Client\" sw_ver=\"0.1\" scanner_sw=\"TERM0100\" scanner_os=\"OS 4.2.1\" "
               "os_version=\"Debian GNU/Linux 12 (bookworm) \" loaddll_version=\"\">\r\n"
               "    <connection type=\"USB\"/>\r\n"
               "  </header>\r\n";
    }

    testsupport::TempDir dir;
    platform::LogFile log;
    EnvelopeScanner scanner;
    // file may use dir because members are initialised in declaration order, and dir comes first.
    std::string file = dir.file("qelXMLFile.xml");
};

// One item line, six spaces in, with the attributes in the order barcode, timestamp, symbology and
// a CRLF end.
std::string Item(const std::string& barcode, const std::string& stamp, const std::string& symbology) {
    return "      <item barcode=\"" + barcode + "\" timestamp=\"" + stamp + "\" symbology=\"" + symbology + "\"/>\r\n";
}

TEST(EnvelopeTimeStamp, TwelveHourClockWithFixedMarks) {
    EXPECT_EQ(EnvelopeTimeStamp(EncodeDateTime(2009, 3, 15, 14, 30, 45)), "02:30:45 PM 03/15/09");
    EXPECT_EQ(EnvelopeTimeStamp(EncodeDateTime(2009, 3, 15, 0, 5, 0)), "12:05:00 AM 03/15/09");
    EXPECT_EQ(EnvelopeTimeStamp(EncodeDateTime(2009, 3, 15, 12, 0, 0)), "12:00:00 PM 03/15/09");
    EXPECT_EQ(EnvelopeTimeStamp(EncodeDateTime(2010, 12, 1, 11, 59, 59, 999)), "11:59:59 AM 12/01/10");
    EXPECT_EQ(EnvelopeTimeStamp(EncodeDateTime(2000, 1, 2, 23, 0, 0)), "11:00:00 PM 01/02/00");
}

// A new envelope has the declaration, the root, the header, then body and codes. codes carries
// deviceid from SerialNumber and device from SetDevice, around one item per barcode, every line
// ending in CRLF.
TEST_F(EnvelopeTest, OneBarcodeGivesTheElevenLinesByteForByte) {
    scanner.AddBarcode("EAN-13", "4006381333931", EncodeDateTime(2009, 3, 15, 14, 30, 45));
    scanner.WriteXMLFile(file);
    const std::string expected = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
                                 "<dalvek_envelope>\r\n" +
                                 Header() +
                                 "  <body>\r\n"
                                 "    <codes deviceid=\"12AB34CD56EF789A\" device=\"Terminal\">\r\n" +
                                 Item("4006381333931", "02:30:45 PM 03/15/09", "EAN-13") +
                                 "    </codes>\r\n"
                                 "  </body>\r\n"
                                 "</dalvek_envelope>\r\n";
    EXPECT_EQ(dir.read("qelXMLFile.xml"), expected);
    // The document is empty again after the save.
    EXPECT_FALSE(scanner.XMLDocument->document_element());
}

TEST_F(EnvelopeTest, AttributeValuesAreEscapedAndControlBytesKept) {
    // The explicit length and the s suffix keep the embedded bytes, NUL included.
    scanner.AddBarcode("", std::string("A&<\xE4\"", 5), EncodeDateTime(2009, 3, 15, 0, 5, 0));
    scanner.AddBarcode("Code 128", "'>\t\r\n\x01\0\x7F\xFF"s, EncodeDateTime(2009, 3, 15, 12, 0, 0));
    scanner.WriteXMLFile(file);
    const std::string text = dir.read("qelXMLFile.xml");
    // &, <, ", ' and > become entity references, and bytes 0xE4 and 0xFF become hexadecimal
    // character references. Tab, CR, LF, 0x01, NUL and 0x7F are written as they are.
    EXPECT_NE(text.find(Item("A&amp;&lt;&#xE4;&quot;", "12:05:00 AM 03/15/09", "")), std::string::npos);
    EXPECT_NE(text.find(Item("&apos;&gt;\t\r\n\x01\0\x7F&#xFF;"s, "12:00:00 PM 03/15/09", "Code 128")),
              std::string::npos);
    // Everything our writer makes reads back, NUL and line ends in values included.
    EXPECT_EQ(scanner.XMLBarcodeCount(file), 2);
}

TEST_F(EnvelopeTest, ExtensionKeepsEveryOldByteAndAppendsTheNewItems) {
    for (int i = 1; i <= 3; ++i) scanner.AddBarcode("EAN-8", "9638507" + std::to_string(i), EncodeDateTime(2009, 3, 14, 9, i, 0));
    scanner.WriteXMLFile(file);
    const std::string old = dir.read("qelXMLFile.xml");

    // Another scanner, another program version: the old header stays, only the device id follows.
    scanner.SerialNumber = "0123456789ABCDEF";
    scanner.SetSoftware("Changed");
    scanner.SetDevice("Changed");
    scanner.FScannerSoftware = "NEWSOFT1";
    // The list is emptied here so that the second write carries only the two new barcodes.
    scanner.GetBarcodes().Clear();
    scanner.AddBarcode("UPCA", "036000291452", EncodeDateTime(2009, 3, 15, 14, 30, 45));
    scanner.AddBarcode("", "X", EncodeDateTime(2009, 3, 15, 15, 0, 0));
    scanner.WriteXMLFile(file);

    std::string expected = old;
    // The deviceid value is replaced in place, 16 characters for 16. The header keeps the old
    // software names.
    expected.replace(expected.find("12AB34CD56EF789A"), 16, "0123456789ABCDEF");
    // The new items go directly before the existing closing-codes line, after the three old items.
    expected.insert(expected.find("    </codes>"),
                    Item("036000291452", "02:30:45 PM 03/15/09", "UPCA") + Item("X", "03:00:00 PM 03/15/09", ""));
    EXPECT_EQ(dir.read("qelXMLFile.xml"), expected);
    // 3 old items plus 2 new ones.
    EXPECT_EQ(scanner.XMLBarcodeCount(file), 5);
}

TEST_F(EnvelopeTest, ExtensionOfAFileWrittenElsewhereTouchesNoOtherByte) {
    // Line feeds only, a tab, a comment, an escaped header value, NUL and a line break in values, and an
    // empty codes written as one tag: all of it stays as it was.
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<dalvek_envelope>\n\t<header sw=\"K&#xE4;se\" x=\"a\0b\r\nc\"/>\n"
        "<!-- </codes> -->\n  <body>\n    <codes device=\"D\" deviceid=\"&amp;old\"/>\n  </body>\n</dalvek_envelope>\n"s;
    dir.write("qelXMLFile.xml", body);
    scanner.AddBarcode("EAN-13", "1", EncodeDateTime(2009, 3, 15, 14, 30, 45));
    scanner.WriteXMLFile(file);

    std::string expected = body;
    // The self-closing codes tag becomes an open one. Its 11 characters &amp;old"/> give way to
    // the serial, a closing quote, >, CRLF, the new item and an indented closing tag. The
    // commented-out closing tag earlier in the file is not taken for the real one.
    expected.replace(expected.find("&amp;old\"/>"), 11,
                     "12AB34CD56EF789A\">\r\n" + Item("1", "02:30:45 PM 03/15/09", "EAN-13") + "    </codes>");
    EXPECT_EQ(dir.read("qelXMLFile.xml"), expected);
    EXPECT_EQ(scanner.XMLBarcodeCount(file), 1);

    // A closing tag that shares its line: the new items go on lines of their own before it.
    dir.write("qelXMLFile.xml", "<r><body><codes deviceid=\"a\"><item/></codes></body></r>");
    // The scanner still holds the one barcode added above, and the deviceid a is replaced by the
    // serial.
    scanner.WriteXMLFile(file);
    EXPECT_EQ(dir.read("qelXMLFile.xml"), "<r><body><codes deviceid=\"12AB34CD56EF789A\"><item/>\r\n" +
                                              Item("1", "02:30:45 PM 03/15/09", "EAN-13") +
                                              "    </codes></body></r>");
    // The <item/> already in the file counts as well, so there are two.
    EXPECT_EQ(scanner.XMLBarcodeCount(file), 2);
}

TEST_F(EnvelopeTest, ANewEnvelopeIsReadableByItsOwnerAlone) {
    // It holds the household's purchases and its device id.
    const mode_t mask = ::umask(022);
    scanner.AddBarcode("EAN-8", "1", EncodeDateTime(2009, 3, 14, 9, 0, 0));
    scanner.WriteXMLFile(file);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(EnvelopeTest, AnEnvelopeTheServerAcceptedIsReplacedByANewOne) {
    // Three items are written first, so a count of 2 below can only mean the file was replaced.
    for (int i = 0; i < 3; ++i) scanner.AddBarcode("EAN-8", "1", EncodeDateTime(2009, 3, 14, 9, 0, 0));
    scanner.WriteXMLFile(file);
    // Marks the written envelope as accepted, which makes the next write start a new file instead
    // of extending this one.
    scanner.SetXMLFileSent(true);
    scanner.SetSoftware("Next");
    scanner.GetBarcodes().Clear();
    scanner.AddBarcode("EAN-8", "2", EncodeDateTime(2009, 3, 15, 9, 0, 0));
    scanner.AddBarcode("EAN-8", "3", EncodeDateTime(2009, 3, 15, 9, 0, 0));
    scanner.WriteXMLFile(file);
    const std::string text = dir.read("qelXMLFile.xml");
    EXPECT_EQ(scanner.XMLBarcodeCount(file), 2);
    // The new header carries the software name set after the first write.
    EXPECT_NE(text.find("<header sw=\"Next\""), std::string::npos);
    EXPECT_TRUE(scanner.GetXMLFileSent());  // the writer never changes the flag
}

TEST_F(EnvelopeTest, AnUnsentEnvelopeThatCannotBeExtendedIsKeptUnderANewName) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each of these is either unreadable as an envelope or lacks body, codes or deviceid, so the
    // writer moves it aside instead of extending it.
    const std::vector<Case> cases = {
        {"no body", "<?xml version=\"1.0\"?>\r\n<dalvek_envelope>\r\n  <header/>\r\n</dalvek_envelope>\r\n"},
        {"no codes", "<dalvek_envelope><body/></dalvek_envelope>"},
        {"no deviceid", "<dalvek_envelope><body><codes device=\"x\"><item/></codes></body></dalvek_envelope>"},
        {"cut off", "<dalvek_envelope>\r\n  <body>\r\n    <codes deviceid=\"1\" device=\"\">\r\n      <item barc"},
        {"empty", ""},
        {"no XML", "barcodes\r\n"},
        // Not well-formed, though body, codes and deviceid can be found: a strict server would refuse the file
        // for ever, and each later reading would make it longer.
        {"duplicate attribute", "<r><body><codes deviceid=\"a\" deviceid=\"b\"/></body></r>"},
        {"undefined entity", "<r><body><codes deviceid=\"&euro;\"/></body></r>"},
        {"raw < in a value", "<r><body><codes deviceid=\"a<b\"/></body></r>"},
        {"raw & in a value", "<r><body><codes deviceid=\"a&b\"/></body></r>"},
        {"NUL reference", "<r><body><codes deviceid=\"&#0;\"/></body></r>"},
        {"second root", "<r><body><codes deviceid=\"a\"/></body></r>\r\n<r/>\r\n"},
        {"text after the root", "<r><body><codes deviceid=\"a\"/></body></r>\r\nx\r\n"},
        {"declaration not first", "\r\n<?xml version=\"1.0\"?>\r\n<r><body><codes deviceid=\"a\"/></body></r>"},
        {"DOCTYPE with entities",
         "<!DOCTYPE r [<!ENTITY e \"a\">]>\r\n<r><body><codes deviceid=\"&e;\"/></body></r>"},
    };
    // The writer reads this clock while the ScopedClock lives, so the set-aside name is
    // predictable.
    platform::VirtualClock clock(EncodeDateTime(2009, 3, 15, 14, 30, 45));
    platform::ScopedClock scoped(clock);
    scanner.AddBarcode("EAN-13", "1", EncodeDateTime(2009, 3, 15, 14, 30, 45));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case keeps an earlier case's set-aside file from pushing the
        // name to a -2 suffix.
        testsupport::TempDir folder;
        const std::string path = folder.file("qelXMLFile.xml");
        folder.write("qelXMLFile.xml", c.bytes);
        std::vector<std::string> told, handedOver;
        // Told while the envelope still has its name.
        scanner.BeforeEnvelopeSetAside = [&](const std::string& name) {
            told.push_back(name);
            EXPECT_EQ(folder.read("qelXMLFile.xml"), c.bytes);
        };
        scanner.OnEnvelopeSetAside = [&](const std::string& name) { handedOver.push_back(name); };
        const std::size_t logged = log.Records().size();

        scanner.WriteXMLFile(path);

        const std::string aside = folder.file("qelXMLFile-set-aside-20090315-143045.xml");
        EXPECT_EQ(told, std::vector<std::string>{path});
        ASSERT_EQ(handedOver, std::vector<std::string>{aside});
        // The moved file keeps every byte it had.
        EXPECT_EQ(folder.read("qelXMLFile-set-aside-20090315-143045.xml"), c.bytes);
        // The new envelope holds only the one current barcode.
        EXPECT_EQ(scanner.XMLBarcodeCount(path), 1);
        // The first new log record names both files in quotes, without their folder.
        ASSERT_GT(log.Records().size(), logged);
        const platform::LogRecord& record = log.Records()[logged];
        EXPECT_EQ(record.Title, "Location: WriteXMLFile");
        EXPECT_NE(record.Description.find("\"qelXMLFile.xml\""), std::string::npos);
        EXPECT_NE(record.Description.find("\"qelXMLFile-set-aside-20090315-143045.xml\""), std::string::npos);
    }

    // One who cannot let it go keeps it where it is, and the writer writes nothing.
    testsupport::TempDir folder;
    folder.write("qelXMLFile.xml", "barcodes\r\n");
    // An exception from the callback propagates out of WriteXMLFile before anything is renamed or
    // written.
    scanner.BeforeEnvelopeSetAside = [](const std::string&) { throw std::runtime_error("still counted on"); };
    EXPECT_THROW(scanner.WriteXMLFile(folder.file("qelXMLFile.xml")), std::runtime_error);
    EXPECT_EQ(folder.read("qelXMLFile.xml"), "barcodes\r\n");
    // One entry means no set-aside copy and no temporary file were left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

// The set-aside name is the stem, -set-aside-, the clock's date and time as yyyymmdd-hhmmss, then
// the original extension. When that name is taken, the first free suffix from -2 upward is used.
TEST_F(EnvelopeTest, SetAsideNamesNeverReplaceAnEarlierOne) {
    const platform::TDateTime now = EncodeDateTime(2009, 3, 15, 14, 30, 45);
    EXPECT_EQ(SetAsideEnvelopeName(file, now), dir.file("qelXMLFile-set-aside-20090315-143045.xml"));
    dir.write("qelXMLFile-set-aside-20090315-143045.xml", "a");
    dir.write("qelXMLFile-set-aside-20090315-143045-2.xml", "b");
    // Both the plain name and -2 exist, so -3 is chosen.
    EXPECT_EQ(SetAsideEnvelopeName(file, now), dir.file("qelXMLFile-set-aside-20090315-143045-3.xml"));
    // A name with no extension gets the suffix at its end.
    EXPECT_EQ(SetAsideEnvelopeName(dir.file("envelope"), now), dir.file("envelope-set-aside-20090315-143045"));
    // A name that cannot be looked at may hold an earlier envelope: the rename would replace it. When no name
    // can be looked at, there is none to take.
    const std::string third = dir.file("qelXMLFile-set-aside-20090315-143045-3.xml");
    using platform::fs::FileOp;
    // Only -3 cannot be examined, so it counts as taken and -4 follows.
    platform::fs::SetFaultInjector(
        [&](FileOp op, const std::string& path) { return op == FileOp::Examine && path == third; });
    EXPECT_EQ(SetAsideEnvelopeName(file, now), dir.file("qelXMLFile-set-aside-20090315-143045-4.xml"));
    // When no candidate can be examined, EEnvelopeFile is thrown instead of a name being guessed.
    platform::fs::SetFaultInjector([](FileOp op, const std::string&) { return op == FileOp::Examine; });
    EXPECT_THROW(SetAsideEnvelopeName(file, now), EEnvelopeFile);
    platform::fs::SetFaultInjector({});
    // Whatever the envelope is called, an update knows the name it was kept under as the household's.
    for (const std::string envelope : {"qelXMLFile.xml", "envelope", ".x", ".x.xml", "data/.x"}) {
        SCOPED_TRACE(envelope);
        const std::string aside = SetAsideEnvelopeName(dir.file(envelope), now);
        ASSERT_TRUE(aside.starts_with(dir.folder()));
        // IsHouseholdFile is given the envelope name as the first of five fields and the set-aside
        // name relative to the folder, and must accept it for plain, extensionless, dot-led and
        // subfolder names alike.
        EXPECT_TRUE(MyMethods::IsHouseholdFile({envelope, "", "", "", ""}, aside.substr(dir.folder().size()))) << aside;
    }
}

// A good envelope is written first, so each fault can be seen to leave it byte for byte.
TEST_F(EnvelopeTest, ReadAndWriteErrorsEndTheWriterAndLeaveTheFileAsItWas) {
    scanner.AddBarcode("EAN-13", "1", EncodeDateTime(2009, 3, 15, 14, 30, 45));
    scanner.WriteXMLFile(file);
    const std::string old = dir.read("qelXMLFile.xml");

    // An envelope that cannot even be looked at is no missing one.
    for (platform::fs::FileOp op :
         {platform::fs::FileOp::Read, platform::fs::FileOp::Write, platform::fs::FileOp::Examine}) {
        // Only this one operation on the envelope's path fails, each in turn. Each time,
        // WriteXMLFile throws EEnvelopeFile.
        platform::fs::SetFaultInjector([&](platform::fs::FileOp o, const std::string& p) { return o == op && p == file; });
        EXPECT_THROW(scanner.WriteXMLFile(file), EEnvelopeFile);
        platform::fs::SetFaultInjector({});
        EXPECT_EQ(dir.read("qelXMLFile.xml"), old);
    }
    // Nothing was set aside and no temporary file is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // envelope, os-release
}

TEST_F(EnvelopeTest, HeaderVersionsFallBackWhenNoVersionCanBeRead) {
    // This test program carries no version block, and the loader control's file does not exist.
    EXPECT_EQ(scanner.GetClientVersion(), "0.1");
    EXPECT_EQ(scanner.GetLoadDllVersion(), "");
    // The PRETTY_NAME value from the fixture's file, followed by the blank.
    EXPECT_EQ(scanner.GetOSVersion(), "Debian GNU/Linux 12 (bookworm) ");
    ::setenv("TERVIO_OS_RELEASE", dir.file("missing").c_str(), 1);
    // Without os-release files the product name may still come from the system's own; the blank stays.
    EXPECT_EQ(scanner.GetOSVersion().back(), ' ');
}

// XMLBarcodeCount counts the items in codes. A missing file, text that is not XML and a file with
// no codes each give 0 and add exactly one log record under Location: XMLBarcodeCount. That
// record's non-empty description also becomes the last message.
TEST_F(EnvelopeTest, BarcodeCountOfGoodAndBrokenFiles) {
    for (int i = 0; i < 5; ++i) scanner.AddBarcode("EAN-13", std::to_string(i), EncodeDateTime(2009, 3, 15, 14, 30, 45));
    scanner.WriteXMLFile(file);
    EXPECT_EQ(scanner.XMLBarcodeCount(file), 5);

    dir.write("noxml.xml", "this is no XML");
    dir.write("nocodes.xml", "<dalvek_envelope><body/></dalvek_envelope>");
    for (const char* name : {"missing.xml", "noxml.xml", "nocodes.xml"}) {
        SCOPED_TRACE(name);
        const std::size_t logged = log.Records().size();
        EXPECT_EQ(scanner.XMLBarcodeCount(dir.file(name)), 0);
        ASSERT_EQ(log.Records().size(), logged + 1);
        EXPECT_EQ(log.Records().back().Title, "Location: XMLBarcodeCount");
        EXPECT_EQ(scanner.GetLastMessage(), log.Records().back().Description);
        EXPECT_FALSE(scanner.GetLastMessage().empty());
    }
}

}  // namespace
