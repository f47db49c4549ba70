/*
 * Checks the news feature of the client. It covers which files in the client folder are loaded as
 * news, when the news window opens, paging and deleting, show-once and server-down messages, the
 * optional picture, and the detection of web addresses in message lines. RecordingNewsWindow
 * registers itself as the window of TNews and records the lines, counter, buttons and events it is
 * given. Its ShowModal runs FormShow, then the optional WhileShown callback, then a single close
 * that calls FormClose. The fixture gives the client a recording UI and an empty TMessages before
 * the window registers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/Client.h"
#include "client/Messages.h"
#include "client/News.h"
#include "client/NewsFiles.h"
#include "client/RecordingUi.h"
#include "support/TempDir.h"

using client::Control;
using client::NewsButton;
using testsupport::NewsFile;
using testsupport::NewsMessage;

namespace {

// A news window that records what it is told. A showing runs the window's show and close events around
// WhileShown, as the real window's modal showing does.
class RecordingNewsWindow : public client::TNewsWindow {
public:
    // The window registers with TNews on construction and removes itself on destruction, so TNews
    // never keeps a pointer to a destroyed window.
    explicit RecordingNewsWindow(client::TNews& news) : news_(news) { news_.SetWindow(this); }
    ~RecordingNewsWindow() override { news_.SetWindow(nullptr); }

    std::vector<std::string> Lines;
    std::string Counter;
    std::map<NewsButton, bool> Enabled;
    bool ShowOnStart = false;
    bool Shown = false;
    bool PictureReadable = true;
    // "show", "close" and "picture" in the order they happened.
    std::vector<std::string> Events;
    std::function<void()> WhileShown;

    void ShowLines(const std::vector<std::string>& lines) override { Lines = lines; }
    void SetCounterText(const std::string& text) override { Counter = text; }
    void SetButtonEnabled(NewsButton button, bool enabled) override { Enabled[button] = enabled; }
    // A button that was never set counts as enabled.
    bool IsButtonEnabled(NewsButton button) const override {
        const auto it = Enabled.find(button);
        return it == Enabled.end() || it->second;
    }
    void SetShowOnStartChecked(bool checked) override { ShowOnStart = checked; }
    // Records the attempt and returns PictureReadable, so a test can make the picture unreadable.
    bool LoadPicture(const std::string&) override {
        Events.push_back("picture");
        return PictureReadable;
    }
    // A showing records "show", runs FormShow, runs the test's callback while the window is shown,
    // and then closes.
    void ShowModal() override {
        Events.push_back("show");
        Shown = true;
        news_.FormShow();
        if (WhileShown) WhileShown();
        CloseWindow();
    }
    void CloseWindow() override {
        // Only an open window closes. Closing from inside WhileShown and the close that follows
        // the showing together give one "close" event and one FormClose.
        if (!Shown) return;
        Shown = false;
        Events.push_back("close");
        news_.FormClose();
    }

private:
    client::TNews& news_;
};

class NewsTest : public ::testing::Test {
protected:
    NewsTest() {
        client.SetUi(&ui);
        client.Messages = std::make_unique<client::TMessages>();
    }

    std::vector<std::string> Ids() const {
        std::vector<std::string> ids;
        for (int i = 0; i < client.Messages->Count(); ++i) ids.push_back(client.Messages->GetItem(i).ID);
        return ids;
    }

    testsupport::TempDir dir;
    client::TClient client{dir.folder()};
    testsupport::RecordingUi ui;
    // Declared after client, so it registers with an existing client.News and is destroyed before
    // the client.
    RecordingNewsWindow window{client.News};
};

}  // namespace

// A file is read only when its name contains lowercase "xml" and its bytes contain the marker, so
// "NEWS.XML", "news.txt", the file with a changed marker and the folder named folder.xml add
// nothing. The broken file carries the marker but yields no message.
TEST_F(NewsTest, ReadsTheFilesWhoseNameHoldsXmlAndWhoseContentCarriesTheMarker) {
    dir.write("a.xml", NewsFile({NewsMessage().WithId("a.xml")}));
    dir.write("xmlnews.txt", NewsFile({NewsMessage().WithId("xmlnews.txt")}));
    dir.write("NEWS.XML", NewsFile({NewsMessage().WithId("NEWS.XML")}));
    dir.write("news.txt", NewsFile({NewsMessage().WithId("news.txt")}));
    std::string unmarked = NewsFile({NewsMessage().WithId("unmarked.xml")});
    // The first six characters of the marker are replaced, so the byte search no longer finds it.
    unmarked.replace(unmarked.find(client::NewsFileMarker), 6, "Delvak");
    dir.write("unmarked.xml", unmarked);
    dir.write("broken.xml", "<Dalvek Client Message File");
    std::filesystem::create_directory(dir.path() / "folder.xml");
    client.FNewsOnStartup = false;

    client.News.LoadMessages();
    EXPECT_EQ(Ids(), (std::vector<std::string>{"a.xml", "xmlnews.txt"}));
    // The menu item is enabled because messages were loaded. The window stays closed, since
    // start-up news is off and no message is a server-down one.
    EXPECT_TRUE(ui.IsEnabled(Control::miShowNews));
    EXPECT_TRUE(window.Events.empty());
}

// The marker test compares bytes, so a UTF-16 file that writes the marker as text is no news file. One whose
// characters, as UTF-16 code units, hold the marker's bytes is one, and is read as UTF-16, in either order of
// bytes.
TEST_F(NewsTest, AUtf16FileIsANewsFileOnlyWhenItsBytesCarryTheMarker) {
    const std::string marker = client::NewsFileMarker;
    // The marker must have an even length, so that its bytes pair up exactly into UTF-16 code
    // units.
    ASSERT_EQ(marker.size() % 2, 0u);
    const auto widen = [](const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); };
    const std::string message = NewsMessage().WithId("u16").WithBody("<Body><L>@</L></Body>").Xml();
    // Builds a complete UTF-16 file with a byte order mark, declaration, comment and message, puts
    // non-ASCII text in place of "@", and writes each code unit in the chosen byte order.
    const auto file = [&](const std::u16string& comment, bool littleEndian) {
        std::u16string text = u"\uFEFF" + widen("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Dalvek>\r\n<!-- ") +
                              comment + widen(" -->\r\n<Messages>\r\n" + message + "</Messages>\r\n</Dalvek>\r\n");
        text.replace(text.find(u'@'), 1, u"Gr\u00FC\u00DFe \u20AC");
        std::string bytes;
        for (const char16_t unit : text) {
            const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
            bytes += littleEndian ? std::string{low, high} : std::string{high, low};
        }
        return bytes;
    };
    // The marker's bytes, two by two, as the code units that hold them.
    const auto markerUnits = [&](bool littleEndian) {
        std::u16string units;
        for (std::size_t i = 0; i < marker.size(); i += 2) {
            const auto first = static_cast<unsigned char>(marker[i]), second = static_cast<unsigned char>(marker[i + 1]);
            // In little-endian order the second byte goes into the high half, so writing the low
            // byte first gives back the marker's bytes in their original order.
            units += static_cast<char16_t>(littleEndian ? (second << 8 | first) : (first << 8 | second));
        }
        return units;
    };
    const struct {
        const char* what;
        std::string bytes;
        bool read;
    } cases[] = {
        {"the marker as UTF-16 text", file(widen(marker), true), false},
        {"the marker's bytes, little-endian", file(markerUnits(true), true), true},
        {"the marker's bytes, big-endian", file(markerUnits(false), false), true},
    };
    client.FNewsOnStartup = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("news.xml", c.bytes);
        client.News.LoadMessages();
        ASSERT_EQ(client.Messages->Count(), c.read ? 1 : 0);
        if (c.read) {
            EXPECT_EQ(client.Messages->GetItem(0).Body, std::vector<std::string>{"Gr\xFC\xDF" "e \x80"});
        }
    }
}

TEST_F(NewsTest, WithoutStartUpNewsOrServerDownTheWindowOpensOnlyFromTheMenu) {
    dir.write("news.xml", NewsFile({NewsMessage().WithId("1"), NewsMessage().WithId("2")}));
    client.FNewsOnStartup = false;
    client.News.LoadMessages();
    EXPECT_TRUE(window.Events.empty());
    EXPECT_FALSE(client.FServerDown);

    // Opened from the menu, the window shows message 1 of 2 with the default body line. The
    // start-up checkbox mirrors FNewsOnStartup, which is off here.
    client.News.ShowNews();
    EXPECT_EQ(window.Events, (std::vector<std::string>{"show", "close"}));
    EXPECT_EQ(window.Counter, "Nachricht 1 von 2");
    EXPECT_EQ(window.Lines, std::vector<std::string>{"Hallo"});
    EXPECT_FALSE(window.ShowOnStart);
}

TEST_F(NewsTest, WithoutMessagesNothingOpensAndTheMenuItemIsDisabled) {
    // A message whose end day has passed is dropped, leaving no messages.
    NewsMessage past;
    past.End = "20000101";
    dir.write("news.xml", NewsFile({past}));
    client.FServerDown = true;
    client.News.LoadMessages();
    EXPECT_EQ(client.Messages->Count(), 0);
    // With no messages the menu item is disabled and ShowNews opens nothing.
    EXPECT_FALSE(ui.IsEnabled(Control::miShowNews));
    EXPECT_TRUE(client.FServerDown);  // never set back
    client.News.ShowNews();
    EXPECT_TRUE(window.Events.empty());
}

// A show-once message goes into DeletedIDs when it is displayed, whether by the loading or by
// paging. A second show-once message that was never displayed stays in the list.
TEST_F(NewsTest, AShowOnceMessageCountsAsShownWhenItIsDisplayed) {
    NewsMessage first, second;
    first.Id = "once-first";
    first.ShowOnce = "True";
    second.Id = "once-second";
    second.ShowOnce = "True";
    dir.write("news.xml", NewsFile({first, NewsMessage().WithId("plain"), second}));
    client.FNewsOnStartup = false;

    // The first message is put on display by the loading, even though the window stays closed.
    client.News.LoadMessages();
    EXPECT_TRUE(window.Events.empty());
    EXPECT_EQ(client.Messages->DeletedIDs, std::vector<std::string>{"once-first"});

    // At the next start the first is gone; the second, never paged to, is still there.
    client.Messages->Clear();
    client.News.LoadMessages();
    EXPECT_EQ(Ids(), (std::vector<std::string>{"plain", "once-second"}));
    EXPECT_EQ(client.Messages->DeletedIDs, std::vector<std::string>{"once-first"});
    // Paging forward while the window is shown displays "once-second", which adds it to
    // DeletedIDs.
    window.WhileShown = [&] { client.News.btnNextClick(); };
    client.News.ShowNews();
    EXPECT_EQ(client.Messages->DeletedIDs, (std::vector<std::string>{"once-first", "once-second"}));
}

// A server-down message opens the window at load time even with start-up news off, and is shown
// first: message 1 of 3 with its own line. Deleting it in that mode records its id but keeps it on
// display and keeps the count.
TEST_F(NewsTest, InServerDownModeDeletingRecordsTheIdAndKeepsTheMessageOnDisplay) {
    NewsMessage down;
    down.Id = "down";
    down.ServerDown = "1";
    down.WithBody("<Body><L>Wartung</L></Body>");
    dir.write("news.xml", NewsFile({NewsMessage().WithId("a"), down, NewsMessage().WithId("c")}));
    client.FNewsOnStartup = false;
    window.WhileShown = [&] {
        EXPECT_EQ(window.Counter, "Nachricht 1 von 3");
        client.News.btnDeleteClick();
        EXPECT_EQ(window.Counter, "Nachricht 1 von 3");
        EXPECT_EQ(window.Lines, std::vector<std::string>{"Wartung"});
        EXPECT_TRUE(window.Shown);
    };
    client.News.LoadMessages();
    // After the showing, server-down mode is left again, while FServerDown stays set.
    EXPECT_EQ(window.Events, (std::vector<std::string>{"show", "close"}));
    EXPECT_FALSE(client.News.ServerDownMode);
    EXPECT_EQ(client.Messages->DeletedIDs, std::vector<std::string>{"down"});
    EXPECT_TRUE(client.FServerDown);

    // The next start, through the user settings, does not take it; the other two stay.
    client.LoadSettings(false);
    client.SaveUserSettings();
    // A second client in the same folder reads the deleted ids through the user settings saved
    // just before. It skips "down", keeps "a" and "c" in file order, and does not set FServerDown.
    client::TClient next(dir.folder());
    testsupport::RecordingUi nextUi;
    next.SetUi(&nextUi);
    next.LoadSettings(true);
    next.Messages = std::make_unique<client::TMessages>();
    next.LoadDeletedMessages();
    next.FNewsOnStartup = false;
    next.News.LoadMessages();
    ASSERT_EQ(next.Messages->Count(), 2);
    EXPECT_EQ(next.Messages->GetItem(0).ID, "a");
    EXPECT_EQ(next.Messages->GetItem(1).ID, "c");
    EXPECT_FALSE(next.FServerDown);
}

// With start-up news on, FormCreate shows and closes the window first and loads the picture after
// that. A configured picture file that does not exist is not loaded at all.
TEST_F(NewsTest, TheConfiguredPictureIsLoadedAfterTheStartUpShowing) {
    dir.write("news.xml", NewsFile({NewsMessage()}));
    dir.write("message.bmp", "picture");
    client.Settings.BitmapForMessageForm = "message.bmp";
    client.FNewsOnStartup = true;
    client.News.FormCreate();
    EXPECT_EQ(window.Events, (std::vector<std::string>{"show", "close", "picture"}));

    window.Events.clear();
    client.Settings.BitmapForMessageForm = "missing.bmp";
    client.News.FormCreate();
    EXPECT_EQ(window.Events, (std::vector<std::string>{"show", "close"}));
}

// An unreadable picture makes FormCreate raise std::runtime_error. RunHandler logs it once, under
// a title that names the handler, with the file path in the description. The picture attempt is
// the only window event.
TEST_F(NewsTest, APictureFileThatCannotBeShownIsLoggedAndTheBuiltInOneStays) {
    client.LoadSettings(true);
    client.InitLogFiles();
    client.InstallExceptionLogger();
    dir.write("message.wmf", "no picture Qt reads");
    client.Settings.BitmapForMessageForm = "message.wmf";
    window.PictureReadable = false;
    client.RunHandler("TfNachrichten", [&] { client.News.FormCreate(); });
    EXPECT_EQ(window.Events, std::vector<std::string>{"picture"});
    ASSERT_EQ(client.lfLogFile.Records().size(), 1u);
    EXPECT_EQ(client.lfLogFile.Records()[0].Title, "std::runtime_error in TfNachrichten");
    EXPECT_NE(client.lfLogFile.Records()[0].Description.find(dir.file("message.wmf")), std::string::npos);
}

TEST(WebAddresses, OrdinaryAddressesAreFoundWithoutTheSentenceAroundThem) {
    struct Case {
        const char* line;
        std::vector<std::string> addresses;
    };
    const Case cases[] = {
        {"Siehe http://www.tervio.de/faq.", {"http://www.tervio.de/faq"}},
        {"(https://tervio.de/a?b=1&c=2), oder www.tervio.de!", {"https://tervio.de/a?b=1&c=2", "www.tervio.de"}},
        {"HTTP://TERVIO.DE/X", {"HTTP://TERVIO.DE/X"}},
        {"SIEHE WWW.TERVIO.DE/FAQ.", {"WWW.TERVIO.DE/FAQ"}},
        {"<a href=\"http://evil.example/\">hier</a>", {"http://evil.example/"}},
        {"http://de.wikipedia.org/wiki/Panel_(Marktforschung)", {"http://de.wikipedia.org/wiki/Panel_(Marktforschung)"}},
        {"http://x.de/a)))).", {"http://x.de/a"}},
        {"nothttp://x.de awww.x.de", {}},
        {"http:// und www. allein", {}},
        {"javascript:alert(1) ftp://x.de mailto:a@b.de", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string line = c.line;
        std::vector<std::string> found;
        // Each result gives the start and length of the address within the line, and substr cuts
        // out that text for comparison.
        for (const client::TWebAddress& a : client::FindWebAddresses(line)) found.push_back(line.substr(a.Start, a.Length));
        EXPECT_EQ(found, c.addresses);
    }
}
