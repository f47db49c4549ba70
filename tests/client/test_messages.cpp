/*
 * Checks the reading of news message files into TMessages. This covers the parsing of date and
 * Boolean texts, the start-to-end day filter, field and body-line extraction, conversion of the
 * text from several encodings to the same single-byte text, and the passing over of files that
 * break the structure, entity, depth or size rules. It also checks the ordering and deletion
 * operations of the list and the block-wise marker search in FindTextInFile. The fixture pins the
 * clock to one day, so "today" is fixed for every date case. Read writes a file and returns how
 * many messages AddMessFile took from it. The list keeps its messages across calls until Clear is
 * called.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "client/Messages.h"
#include "client/NewsFiles.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "support/TempDir.h"

using client::TMessages;
using client::TSingleMessage;
using platform::EncodeDate;
using testsupport::NewsFile;
using testsupport::NewsMessage;

namespace {

// Every reading happens on 20 May 2009.
class MessagesTest : public ::testing::Test {
protected:
    // Fixes "now" at noon of one day. ScopedClock, declared after it, installs this clock for the
    // fixture's lifetime and is destroyed before it.
    platform::VirtualClock clock{platform::EncodeDateTime(2009, 5, 20, 12, 0, 0)};
    platform::ScopedClock scoped{clock};
    testsupport::TempDir dir;
    TMessages list;
    // One parser document, reused by every AddMessFile call in a test.
    pugi::xml_document reader;

    // Returns AddMessFile's count of messages taken from this file only. Messages taken earlier
    // stay in the list.
    int Read(const std::string& content, const std::string& name = "news.xml") {
        dir.write(name, content);
        return list.AddMessFile(dir.file(name), reader);
    }
    std::vector<std::string> Ids() const {
        std::vector<std::string> ids;
        for (int i = 0; i < list.Count(); ++i) ids.push_back(list.GetItem(i).ID);
        return ids;
    }
};

// Builds a message with the given id, zero dates, no body lines and both flags off, for list tests
// that need no file.
std::unique_ptr<TSingleMessage> Message(const std::string& id) {
    return std::make_unique<TSingleMessage>(id, 0, 0, std::vector<std::string>{}, false, false);
}

}  // namespace

// The year is the first four characters, the month the next two, and the day always the last two
// characters. A part that is missing or is no number takes today's value. So "200905" takes its
// day from "05", and "2009", which has no month, takes today's month and its day from "09".
TEST_F(MessagesTest, DateTextsReadYearMonthAndTheLastTwoCharactersAsDay) {
    struct Case {
        const char* text;
        platform::TDateTime expected;  // 0: not a valid date
    };
    const Case cases[] = {
        {"20090520", EncodeDate(2009, 5, 20)},
        {"", EncodeDate(2009, 5, 20)},          // every part today's
        {"200905", EncodeDate(2009, 5, 5)},     // the day comes from the month digits
        {"2009", EncodeDate(2009, 5, 9)},       // no month: today's; the day from the year's last two
        {"xxxx0612", EncodeDate(2009, 6, 12)},  // a part that is no number takes today's
        {"20091320", 0},
        {"20090230", 0},
        {"20090500", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The date is preset to -1, so a successful call must overwrite it.
        platform::TDateTime date = -1;
        EXPECT_EQ(client::TryStrToMessageDate(c.text, date), c.expected != 0);
        if (c.expected != 0) {
            EXPECT_EQ(date, c.expected);
            EXPECT_EQ(client::StrToMessageDate(c.text), c.expected);
        } else {
            // A valid-looking text that names no real day, such as month 13, day 0 or the 30th of
            // February, makes StrToMessageDate throw.
            EXPECT_THROW(client::StrToMessageDate(c.text), client::EMessageDateError);
        }
    }
}

// True and false are matched in any letter case, and a number is true unless it is zero, so "-2"
// and "2.5" are true and "0.0" is false. A leading space, trailing letters or any other word makes
// the text invalid.
TEST(MessageBooleans, WordsInAnyCaseAndNumbersAreValidEverythingElseIsFalseOrAnError) {
    struct Case {
        const char* text;
        bool valid;
        bool value;
    };
    const Case cases[] = {
        {"True", true, true}, {"tRUE", true, true},  {"FALSE", true, false}, {"0", true, false},
        {"1", true, true},    {"-2", true, true},    {"0.0", true, false},   {"2.5", true, true},
        {"yes", false, false}, {"", false, false},   {" 1", false, false},   {"1x", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The value is preset to the opposite of the expected one, so a valid parse must overwrite
        // it.
        bool value = !c.value;
        EXPECT_EQ(client::TryStrToMessageBool(c.text, value), c.valid);
        if (c.valid) {
            EXPECT_EQ(value, c.value);
        }
        // StrToMessageBool does not throw: an invalid text gives false, which every invalid case
        // expects.
        EXPECT_EQ(client::StrToMessageBool(c.text), c.value);
    }
}

// Both days are inclusive. A start of "200905" means the 5th of today's month, and as an end day
// it lies in the past.
TEST_F(MessagesTest, TakesAMessageOnlyFromItsStartDayToItsEndDay) {
    struct Case {
        const char* start;
        const char* end;
        bool taken;
    };
    const Case cases[] = {
        {"20090520", "20090520", true},   // both today
        {"20090501", "20090519", false},  // ended yesterday
        {"20090521", "20090531", false},  // starts tomorrow
        {"", "", true},                   // empty texts: today
        {"200905", "20090531", true},     // from the 5th of May
        {"20090101", "200905", false},    // ended on the 5th of May
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " - " + c.end);
        // The list is cleared for each case, because AddMessFile adds to it.
        list.Clear();
        NewsMessage m;
        m.Start = c.start;
        m.End = c.end;
        EXPECT_EQ(Read(NewsFile({m})), c.taken ? 1 : 0);
        EXPECT_EQ(list.Count(), c.taken ? 1 : 0);
    }
}

TEST_F(MessagesTest, ReadsEveryFieldOfAMessage) {
    // White space that the file's layout puts around a Boolean or date value is no part of it.
    for (const std::string space : {"", "\r\n  ", " ", "\t"}) {
        SCOPED_TRACE(::testing::PrintToString(space));
        list.Clear();
        NewsMessage m;
        m.Id = "News-7";
        m.Start = space + "20090510" + space;
        m.End = space + "20090530";
        m.ServerDown = space + "true" + space;
        m.ShowOnce = "1" + space;
        m.Hyperlink = space + "False";
        m.Body = "<Body><A>first</A><B/><C>third</C></Body>";
        ASSERT_EQ(Read(NewsFile({m})), 1);
        const TSingleMessage& read = list.GetItem(0);
        EXPECT_EQ(read.ID, "News-7");
        EXPECT_EQ(read.StartDate, EncodeDate(2009, 5, 10));
        EXPECT_EQ(read.EndDate, EncodeDate(2009, 5, 30));
        EXPECT_TRUE(read.ServerDown);
        EXPECT_TRUE(read.ShowOnce);
        // Each child element of Body is one line, and an empty element such as <B/> gives an empty
        // line.
        EXPECT_EQ(read.Body, (std::vector<std::string>{"first", "", "third"}));
    }
}

TEST_F(MessagesTest, ABodyWithItsTextDirectlyInItHasNoLines) {
    // Text that sits directly in Body, outside any child element, yields no lines.
    ASSERT_EQ(Read(NewsFile({NewsMessage().WithBody("<Body>Text without lines</Body>")})), 1);
    EXPECT_TRUE(list.GetItem(0).Body.empty());
}

// Escaped markup and CDATA end up as literal characters in the line, and numeric character
// references, even those padded with many leading zeros, are replaced by their characters in the
// single-byte text.
TEST_F(MessagesTest, MarkupInAMessageStaysText) {
    const std::string body =
        "<Body><L>&lt;b&gt;fett&lt;/b&gt; &amp; <![CDATA[<script>alert(1)</script>]]></L>"
        "<L>&#8364; &#228; &#xFC;</L><L>\xE4\xF6\xFC \x80</L><L>&#00000065;&#x000000000042;&#0000000000228;</L></Body>";
    ASSERT_EQ(Read(NewsFile({NewsMessage().WithBody(body)})), 1);
    EXPECT_EQ(list.GetItem(0).Body,
              (std::vector<std::string>{"<b>fett</b> & <script>alert(1)</script>", "\x80 \xE4 \xFC", "\xE4\xF6\xFC \x80",
                                        "AB\xE4"}));
}

TEST_F(MessagesTest, AUtf8FileGivesTheSameWindows1252Text) {
    // The same letters as a UTF-8 file with an explicit declaration must give the same single-byte
    // line.
    const std::string file = NewsFile(NewsMessage().WithBody("<Body><L>Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC</L></Body>").Xml(),
                                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    ASSERT_EQ(Read(file), 1);
    EXPECT_EQ(list.GetItem(0).Body, std::vector<std::string>{"Gr\xFC\xDF" "e \x80"});
}

TEST_F(MessagesTest, EachEncodingGivesTheWindows1252Text) {
    const std::string latin = "<Body><L>Gr\xFC\xDF\x65 \x80</L></Body>";
    const std::string utf8 = "<Body><L>Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC</L></Body>";
    struct Case {
        const char* what;
        std::string declaration;
        std::string body;
        std::vector<std::string> lines;  // empty: the file is passed over
    };
    // Without a declaration both byte forms are accepted. A file declared as UTF-8 whose bytes are
    // not valid UTF-8 is passed over. Another processing instruction that starts with "xml" is not
    // taken as the declaration, and a tab after "<?xml" still counts as a declaration.
    const Case cases[] = {
        {"Windows-1252 without a declaration", "", latin, {"Gr\xFC\xDF" "e \x80"}},
        {"Windows-1252 with a declaration that names no encoding", "<?xml version=\"1.0\"?>", latin,
         {"Gr\xFC\xDF" "e \x80"}},
        {"UTF-8 without a declaration", "", utf8, {"Gr\xFC\xDF" "e \x80"}},
        {"declared UTF-8 that is not", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", latin, {}},
        // The eight letters in which ISO-8859-15 differs from ISO-8859-1, and a reference to one of the
        // letters they replace.
        {"ISO-8859-15", "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>",
         "<Body><L>\xA4\xA6\xA8\xB4\xB8\xBC\xBD\xBE \xE4 &#164;</L></Body>",
         {"\x80\x8A\x9A\x8E\x9E\x8C\x9C\x9F \xE4 \xA4"}},
        {"a processing instruction whose name begins with xml", "<?xml-stylesheet encoding=\"latin1\"?>", utf8,
         {"Gr\xFC\xDF" "e \x80"}},
        {"the declaration after a blank", "<?xml\tversion=\"1.0\" encoding=\"windows-1252\"?>", latin,
         {"Gr\xFC\xDF" "e \x80"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.Clear();
        // An empty list of expected lines means AddMessFile must take no message from the file.
        EXPECT_EQ(Read(NewsFile(NewsMessage().WithBody(c.body).Xml(), c.declaration)), c.lines.empty() ? 0 : 1);
        if (list.Count() == 1) {
            EXPECT_EQ(list.GetItem(0).Body, c.lines);
        }
    }
}

// A line is the text of every node under its element, nested tags included, joined in document
// order. CDATA and character references are resolved, and an element with only an empty tag gives
// "".
TEST_F(MessagesTest, ALineIsAllTheTextUnderItsElement) {
    const std::string body = "<Body><L>Bitte <b>nicht</b> senden.</L><L>a<i>b<![CDATA[c]]><u>d&#x65;</u></i>f</L>"
                             "<L><b>nicht</b> <i>senden</i></L><L><b/></L></Body>";
    ASSERT_EQ(Read(NewsFile({NewsMessage().WithBody(body)})), 1);
    EXPECT_EQ(list.GetItem(0).Body, (std::vector<std::string>{"Bitte nicht senden.", "abcdef", "nicht senden", ""}));
}

// The message before the bad one is kept, while the bad message and every message after it are
// dropped. The cases cover a missing Show_Once, id, Body or Hyperlink_ScannerID element, a month
// of 13, and the Boolean word "yes".
TEST_F(MessagesTest, TheReadingOfAFileStopsAtItsFirstIncompleteOrInvalidMessage) {
    struct Case {
        const char* what;
        NewsMessage second;
    };
    auto with = [](auto change) {
        NewsMessage m;
        m.Id = "second";
        change(m);
        return m;
    };
    const Case cases[] = {
        {"no Show_Once", with([](NewsMessage& m) { m.Omit = "Show_Once"; })},
        {"no id", with([](NewsMessage& m) { m.Omit = "id"; })},
        {"no Body", with([](NewsMessage& m) { m.Omit = "Body"; })},
        {"no Hyperlink_ScannerID", with([](NewsMessage& m) { m.Omit = "Hyperlink_ScannerID"; })},
        {"month 13", with([](NewsMessage& m) { m.End = "20091301"; })},
        {"Hyperlink_ScannerID yes", with([](NewsMessage& m) { m.Hyperlink = "yes"; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.Clear();
        EXPECT_EQ(Read(NewsFile({NewsMessage().WithId("first"), c.second, NewsMessage().WithId("third")})), 1);
        EXPECT_EQ(Ids(), std::vector<std::string>{"first"});
    }
}

TEST_F(MessagesTest, DeletedIdsAreComparedWithoutLetterCase) {
    // "-1" matches no message and has no effect. The deleted id differs from the message's id in
    // letter case, yet the message is still skipped.
    list.DeletedIDs = {"-1", "NEWS-\xC4"};
    EXPECT_EQ(Read(NewsFile({NewsMessage().WithId("news-\xE4"), NewsMessage().WithId("other")})), 1);
    EXPECT_EQ(Ids(), std::vector<std::string>{"other"});
}

// Ids are not deduplicated across files, so each file adds its own message.
TEST_F(MessagesTest, TheSameIdInTwoFilesGivesTwoMessages) {
    EXPECT_EQ(Read(NewsFile({NewsMessage().WithId("same")}), "a.xml"), 1);
    EXPECT_EQ(Read(NewsFile({NewsMessage().WithId("same")}), "b.xml"), 1);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"same", "same"}));
}

// Every case must give a count of 0 and leave the list empty. The cases are malformed XML, content
// after the root element, an undefined entity, a missing Messages element, entity or
// attribute-default declarations, any document type declaration, too much depth, too many bytes,
// and an empty file.
TEST_F(MessagesTest, FilesTheReaderCannotTakeArePassedOver) {
    const std::string message = NewsMessage().Xml();
    std::string deep = "<Dalvek><!-- Dalvek Client Message File --><Messages>" + message;
    // MaxNewsFileDepth nested elements sit under the root and Messages, which goes beyond the
    // depth limit.
    for (int i = 0; i < client::MaxNewsFileDepth; ++i) deep += "<d>";
    for (int i = 0; i < client::MaxNewsFileDepth; ++i) deep += "</d>";
    deep += "</Messages></Dalvek>";
    NewsMessage withoutId;
    withoutId.Omit = "id";
    std::string large = NewsFile({NewsMessage()});
    // Adding MaxNewsFileSize spaces on top of a complete file makes it larger than the limit.
    large.insert(large.find("<Messages>"), std::string(client::MaxNewsFileSize, ' '));
    const std::pair<const char*, std::string> cases[] = {
        {"not well-formed", "<Dalvek><Messages>" + message + "</Dalvek>"},
        {"an element after the root", NewsFile({NewsMessage()}) + "<more/>"},
        {"undefined entity", NewsFile(NewsMessage().WithBody("<Body><L>&nbsp;</L></Body>").Xml())},
        {"no Messages", "<Dalvek><News>" + message + "</News></Dalvek>"},
        {"entity declarations",
         "<?xml version=\"1.0\"?><!DOCTYPE Dalvek [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
         "<Dalvek><Messages>" + NewsMessage().WithBody("<Body><L>&b;</L></Body>").Xml() + "</Messages></Dalvek>"},
        {"external entity", "<?xml version=\"1.0\"?><!DOCTYPE Dalvek [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                            "<Dalvek><Messages>" + NewsMessage().WithBody("<Body><L>&e;</L></Body>").Xml() +
                            "</Messages></Dalvek>"},
        {"a document type", NewsFile(message, "<?xml version=\"1.0\"?><!DOCTYPE Dalvek>")},
        // The parser would give the message its id from the declaration.
        {"attribute defaults", NewsFile(withoutId.Xml(),
                                        "<?xml version=\"1.0\"?><!DOCTYPE Dalvek [<!ATTLIST Message id CDATA \"m1\">]>")},
        {"too deep", deep},
        {"too large", large},
        {"empty", ""},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        list.Clear();
        EXPECT_EQ(Read(content), 0);
        EXPECT_EQ(list.Count(), 0);
    }
    // Just within the bounds, the same message is read.
    std::string within = "<Dalvek><Messages>" + message.substr(0, message.find("</Message>"));
    for (int i = 0; i < client::MaxNewsFileDepth - 3; ++i) within += "<d>";
    for (int i = 0; i < client::MaxNewsFileDepth - 3; ++i) within += "</d>";
    within += "</Message></Messages></Dalvek>";
    EXPECT_EQ(Read(within), 1);
    // A file that does not exist also yields 0.
    EXPECT_EQ(list.AddMessFile(dir.file("missing.xml"), reader), 0);

    // A file of exactly the largest size is read; one byte more and it is not.
    std::string largest = NewsFile({NewsMessage()});
    // The file is padded with spaces before Messages until its size is exactly MaxNewsFileSize.
    largest.insert(largest.find("<Messages>"), std::string(client::MaxNewsFileSize - largest.size(), ' '));
    ASSERT_EQ(static_cast<std::int64_t>(largest.size()), client::MaxNewsFileSize);
    list.Clear();
    EXPECT_EQ(Read(largest), 1);
    largest.insert(largest.find("<Messages>"), " ");
    list.Clear();
    EXPECT_EQ(Read(largest), 0);
}

// BringToFront moves one message to the front and keeps the order of the others, so bringing "3"
// forward turns "01234" into "30124". Calling it again, or with a message that is not in the list,
// changes nothing.
TEST(MessageList, BringToFrontMovesOneMessageAheadOfThoseBeforeIt) {
    TMessages list;
    std::vector<const TSingleMessage*> made;
    for (const char* id : {"0", "1", "2", "3", "4"}) {
        list.Add(Message(id));
        // The addresses are kept so that later calls can name messages by pointer.
        made.push_back(&list.GetItem(list.Count() - 1));
    }
    auto order = [&] {
        std::string ids;
        for (int i = 0; i < list.Count(); ++i) ids += list.GetItem(i).ID;
        return ids;
    };
    list.BringToFront(made[3]);
    EXPECT_EQ(order(), "30124");
    list.BringToFront(made[3]);
    EXPECT_EQ(order(), "30124");
    const auto stranger = Message("x");
    list.BringToFront(stranger.get());
    EXPECT_EQ(order(), "30124");

    list.DeleteItem(4);
    EXPECT_EQ(order(), "3012");
    list.DeleteItem(0);
    EXPECT_EQ(order(), "012");
    // DeleteItem checks the index range: Count and -1 both throw out_of_range.
    EXPECT_THROW(list.DeleteItem(3), std::out_of_range);
    EXPECT_THROW(list.DeleteItem(-1), std::out_of_range);
    // The pointer taken at insertion still finds "2" after other entries were deleted and the
    // remaining ones moved.
    EXPECT_EQ(list.IndexOf(made[2]), 2);
}

// FindTextInFile returns the byte offset of the first complete match, or -1. The cases put the
// marker across offset 10000 and ending exactly on it, where one block meets the next. "xxD" and a
// repeated first part check that a partial match does not hide a real match that starts inside it.
TEST(MarkerSearch, FindsTheFirstWholeOccurrenceAcrossBlocks) {
    testsupport::TempDir dir;
    const std::string marker = client::NewsFileMarker;
    struct Case {
        const char* what;
        std::string content;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"at the start", marker + "<x/>", 0},
        {"across the block boundary", std::string(9990, 'a') + marker, 9990},
        {"ending on the boundary", std::string(10000 - marker.size(), 'a') + marker,
         static_cast<std::int64_t>(10000 - marker.size())},
        {"first letter twice", "xxD" + marker, 3},
        {"a first part twice", "Dalvek Client " + marker, 14},
        {"without its last letter", "<x>" + marker.substr(0, marker.size() - 1) + "</x>", -1},
        {"in another letter case", "dalvek client message file", -1},
        {"empty file", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("f.xml", c.content);
        EXPECT_EQ(client::FindTextInFile(dir.file("f.xml"), marker), c.expected);
    }
    // An empty search text yields -1 rather than a match at offset 0.
    EXPECT_EQ(client::FindTextInFile(dir.file("f.xml"), ""), -1);
    EXPECT_EQ(client::FindTextInFile(dir.file("missing.xml"), marker), -1);
    // A directory yields -1, like a file that does not exist.
    EXPECT_EQ(client::FindTextInFile(dir.path().string(), marker), -1);
    // A pipe under a news file's name is no file: the search must not wait for a writer.
    ASSERT_EQ(::mkfifo(dir.file("pipe.xml").c_str(), 0600), 0);
    EXPECT_EQ(client::FindTextInFile(dir.file("pipe.xml"), marker), -1);
}

// The virtual clock counts the window-message processing that runs before each block read, which
// shows how many blocks were read.
TEST(MarkerSearch, ReadsNoBlockAfterTheOneThatCompletesTheMarker) {
    testsupport::TempDir dir;
    platform::VirtualClock clock;
    platform::ScopedClock scoped(clock);
    const std::string marker = client::NewsFileMarker;
    // Window messages run once before each block read.
    dir.write("early.xml", "<x>" + marker + std::string(50000, 'b'));
    // The marker lies inside the first block, so only one read happens although 50000 more bytes
    // follow.
    EXPECT_EQ(client::FindTextInFile(dir.file("early.xml"), marker), 3);
    EXPECT_EQ(clock.ProcessMessagesCount(), 1);
    dir.write("spanning.xml", std::string(9995, 'a') + marker + std::string(50000, 'b'));
    // The marker starts at 9995 and finishes in the second block, so two reads happen and the
    // count goes from 1 to 3.
    EXPECT_EQ(client::FindTextInFile(dir.file("spanning.xml"), marker), 9995);
    EXPECT_EQ(clock.ProcessMessagesCount(), 1 + 2);
    dir.write("none.xml", std::string(25000, 'a'));
    EXPECT_EQ(client::FindTextInFile(dir.file("none.xml"), marker), -1);
    EXPECT_EQ(clock.ProcessMessagesCount(), 3 + 4);  // three blocks and the end
}
