/*
 * Tests the modal news window by writing news XML files into a temporary folder, pointing a client
 * at it and then building the window or asking the client to show news. Building the window shows
 * it modally when start-up news is on or a server-down message exists, as the tests expect. Each
 * test queues its checks with WhenShown before the call that shows the window; that queued step
 * runs inside the modal event loop, inspects and clicks widgets, then closes the window so the
 * blocking call returns. A shared QApplication, a safety timer and a count of expected against
 * actual showings keep a hanging or missing window from passing silently.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "client/Client.h"
#include "client/Messages.h"
#include "client/NewsFiles.h"
#include "client/RecordingUi.h"
#include "client/ui/Nachrichtenfenster.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "support/TempDir.h"

using client::Control;
using testsupport::NewsFile;
using testsupport::NewsMessage;

namespace {

// One application for all tests, ended before the program's static objects go.
class QtApplication : public ::testing::Environment {
public:
    // QApplication keeps references to argc and argv, so they live in members for as long as the
    // application does rather than in locals.
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    // Nine bytes hold the eight letters plus the terminating null, and a writable array is needed
    // because argv holds non-const char pointers.
    char name_[9] = "gui_news";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};
// Google Test takes ownership of the registered environment; storing the result in a
// namespace-scope constant performs the registration during static initialisation, before any test
// runs.
[[maybe_unused]] const auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);

// For n = 2 this gives id "m2" and a one-line body whose plain text is "Nachricht 2", the form
// that Text() is compared against.
NewsMessage Numbered(int n) {
    NewsMessage m;
    m.Id = "m" + std::to_string(n);
    m.Body = "<Body><L>Nachricht " + std::to_string(n) + "</L></Body>";
    return m;
}

// The ServerDown field holds the string "True"; the tests expect such a message to be shown ahead
// of the others and to set the client's FServerDown flag.
NewsMessage ServerDown(int n) {
    NewsMessage m = Numbered(n);
    m.ServerDown = "True";
    return m;
}

class NewsWindowTest : public ::testing::Test {
protected:
    // The recording UI is attached so enable and check states can be read back, and a fresh
    // messages store gives each test an empty start. The safety timer is single-shot: when it
    // fires it reports a failure and closes whatever modal widget is active, so the blocking call
    // can return.
    NewsWindowTest() {
        client.SetUi(&ui);
        client.Messages = std::make_unique<client::TMessages>();
        // A window left open by a failed check must not stall the suite.
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, [] {
            ADD_FAILURE() << "news window still open";
            if (auto* w = QApplication::activeModalWidget()) w->close();
        });
    }

    // Runs step on the news window as soon as it is shown modally, then closes it by its button if it is still
    // open, as a user would.
    void WhenShown(std::function<void(TfNachrichten&)> step) {
        // Each call raises the number of showings the test expects, and TearDown compares it with
        // the number that actually happened.
        ++expected_showings;
        // Starting an already running timer restarts it, so each showing gets its own 20 second
        // limit.
        safety.start(20000);
        // A zero-delay timer fires only once an event loop runs, which here is the modal loop of
        // the window about to be shown, so this must be queued before the call that shows it; step
        // is captured by value because the lambda outlives this call.
        QTimer::singleShot(0, [this, step] {
            // The cast yields null when no modal widget is active or the active one is not a news
            // window.
            auto* window = qobject_cast<TfNachrichten*>(QApplication::activeModalWidget());
            if (!window) {
                ADD_FAILURE() << "no news window shown";
                return;
            }
            ++showings;
            step(*window);
            // Closing through the button takes the window's own close path, and a step that has
            // already closed the window, for example by deleting its last message, is left alone.
            if (window->isVisible()) window->btnClose->click();
            // The timer is stopped only after the step, so a step that blocks still trips it.
            safety.stop();
        });
    }

    // The window holds the client by reference, so the fixture's client must outlive every window
    // a test makes.
    std::unique_ptr<TfNachrichten> MakeWindow() { return std::make_unique<TfNachrichten>(client); }

    // Lines of the message body come back joined by newlines, as the link test shows.
    static std::string Text(const TfNachrichten& w) { return w.mMessages->toPlainText().toStdString(); }
    // The counter reads like "Nachricht 1 von 3": position, then total.
    static std::string Counter(const TfNachrichten& w) { return w.lMessageNumber->text().toStdString(); }

    void TearDown() override {
        // Runs any step still queued because no window went modal, so that step reports "no news
        // window shown" before the counts are compared.
        QApplication::processEvents();
        EXPECT_EQ(showings, expected_showings);
    }

    testsupport::TempDir dir;
    // Declared after dir so the client is built on the temporary folder and destroyed before it.
    client::TClient client{dir.folder()};
    testsupport::RecordingUi ui;
    QTimer safety;
    int showings = 0;
    int expected_showings = 0;
};

}  // namespace

// With start-up news on and three messages, building the window shows it on the first message, and
// paging reaches the last.
TEST_F(NewsWindowTest, OpensAtStartOnTheFirstOfThreeAndPagesToTheLast) {
    dir.write("news.xml", NewsFile({Numbered(1), Numbered(2), Numbered(3)}));
    client.FNewsOnStartup = true;
    WhenShown([](TfNachrichten& w) {
        EXPECT_EQ(w.windowTitle(), "Dalvek Client");
        // The window keeps a fixed size.
        EXPECT_EQ(w.size(), QSize(496, 415));
        EXPECT_EQ(Counter(w), "Nachricht 1 von 3");
        EXPECT_EQ(Text(w), "Nachricht 1");
        EXPECT_FALSE(w.btnBack->isEnabled());
        EXPECT_TRUE(w.btnNext->isEnabled());
        EXPECT_TRUE(w.chbShowMessOnStart->isChecked());
        // Two clicks move from message 1 to message 3, where Next becomes disabled and Back
        // enabled.
        w.btnNext->click();
        w.btnNext->click();
        EXPECT_EQ(Counter(w), "Nachricht 3 von 3");
        EXPECT_EQ(Text(w), "Nachricht 3");
        EXPECT_TRUE(w.btnBack->isEnabled());
        EXPECT_FALSE(w.btnNext->isEnabled());
    });
    const auto window = MakeWindow();
    // When MakeWindow returns, the modal showing is already over; the show-news menu entry stays
    // enabled while messages remain, and no server-down flag is set.
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(ui.IsEnabled(Control::miShowNews));
    EXPECT_FALSE(client.FServerDown);
}

TEST_F(NewsWindowTest, TheCounterOfTwelveMessagesFitsBetweenThePagingButtons) {
    std::string messages;
    // Twelve messages' XML is concatenated and passed to the string overload of NewsFile.
    for (int n = 1; n <= 12; ++n) messages += Numbered(n).Xml();
    dir.write("news.xml", NewsFile(messages));
    client.FNewsOnStartup = true;
    WhenShown([](TfNachrichten& w) {
        // Eleven clicks move from 1 to 12, giving the widest counter text, "Nachricht 12 von 12".
        for (int n = 1; n < 12; ++n) w.btnNext->click();
        ASSERT_EQ(Counter(w), "Nachricht 12 von 12");
        const QRect counter = w.lMessageNumber->geometry();
        EXPECT_GE(counter.width(), w.lMessageNumber->sizeHint().width());
        EXPECT_GE(counter.height(), w.lMessageNumber->sizeHint().height());
        // The label must sit between Back and Next without overlapping either, and Next must end
        // left of Delete.
        EXPECT_LE(w.btnBack->geometry().right(), counter.left());
        EXPECT_LE(counter.right(), w.btnNext->geometry().left());
        EXPECT_LT(w.btnNext->geometry().right(), w.btnDelete->geometry().left());
    });
    const auto window = MakeWindow();
}

TEST_F(NewsWindowTest, AServerDownMessageIsShownFirstAndSetsTheFlag) {
    dir.write("news.xml", NewsFile({Numbered(1), ServerDown(2), Numbered(3)}));
    client.FNewsOnStartup = true;
    WhenShown([](TfNachrichten& w) {
        // The server-down message, second in the file, is shown first while the counter still
        // reads 1 of 3.
        EXPECT_EQ(Counter(w), "Nachricht 1 von 3");
        EXPECT_EQ(Text(w), "Nachricht 2");
        EXPECT_FALSE(w.btnBack->isEnabled());
        EXPECT_TRUE(w.btnNext->isEnabled());
        w.btnNext->click();
        // Next then goes to message 1, so the others keep their file order after it.
        EXPECT_EQ(Text(w), "Nachricht 1");
    });
    const auto window = MakeWindow();
    EXPECT_TRUE(client.FServerDown);
}

// With start-up news off, the window opens only because of the server-down message and shows just
// that one.
TEST_F(NewsWindowTest, WithoutStartUpNewsOnlyTheServerDownMessageIsShownAndDeletingKeepsIt) {
    dir.write("news.xml", NewsFile({Numbered(1), Numbered(2), ServerDown(3)}));
    client.FNewsOnStartup = false;
    WhenShown([](TfNachrichten& w) {
        EXPECT_EQ(Counter(w), "Nachricht 1 von 3");
        EXPECT_EQ(Text(w), "Nachricht 3");
        EXPECT_FALSE(w.btnBack->isEnabled());
        // Both paging buttons are disabled although the counter still reads 1 of 3.
        EXPECT_FALSE(w.btnNext->isEnabled());
        EXPECT_TRUE(w.btnDelete->isEnabled());
        EXPECT_FALSE(w.chbShowMessOnStart->isChecked());
        // Deleting records the message's id but leaves it displayed and the window open.
        w.btnDelete->click();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(Counter(w), "Nachricht 1 von 3");
        EXPECT_EQ(Text(w), "Nachricht 3");
    });
    const auto window = MakeWindow();
    EXPECT_TRUE(client.FServerDown);
    // After the window closes, FServerDown stays set while News.ServerDownMode is false.
    EXPECT_FALSE(client.News.ServerDownMode);
    EXPECT_EQ(client.Messages->DeletedIDs, std::vector<std::string>{"m3"});
}

TEST_F(NewsWindowTest, DeletingTheLastShowsTheOneBeforeAndDeletingTheOnlyOneClosesTheWindow) {
    dir.write("news.xml", NewsFile({Numbered(1), Numbered(2), Numbered(3)}));
    client.FNewsOnStartup = false;
    // With start-up news off and no server-down message, building the window shows nothing, so no
    // step is queued.
    const auto window = MakeWindow();
    EXPECT_EQ(showings, 0);

    WhenShown([](TfNachrichten& w) {
        EXPECT_EQ(Counter(w), "Nachricht 1 von 3");
        w.btnNext->click();
        w.btnNext->click();
        w.btnDelete->click();
        // Deleting message 3 of 3 shows the one before it, now counted as 2 of 2.
        EXPECT_EQ(Counter(w), "Nachricht 2 von 2");
        EXPECT_EQ(Text(w), "Nachricht 2");
        EXPECT_FALSE(w.btnNext->isEnabled());
    });
    client.News.ShowNews();
    WhenShown([](TfNachrichten& w) {
        // The second showing opens at the position left by the first, so Back is enabled and Next
        // is not.
        EXPECT_EQ(Counter(w), "Nachricht 2 von 2");
        EXPECT_FALSE(w.btnNext->isEnabled());
        EXPECT_TRUE(w.btnBack->isEnabled());
        // The first delete removes message 2 and the second removes message 1, after which the
        // window closes itself.
        w.btnDelete->click();
        w.btnDelete->click();
        EXPECT_FALSE(w.isVisible());
    });
    client.News.ShowNews();
    EXPECT_EQ(client.Messages->Count(), 0);
    EXPECT_FALSE(ui.IsEnabled(Control::miShowNews));
    // Deleted ids are recorded in the order of deletion.
    EXPECT_EQ(client.Messages->DeletedIDs, (std::vector<std::string>{"m3", "m2", "m1"}));
}

TEST_F(NewsWindowTest, ReadingAgainAfterAnUpdateHoldsEachMessageOnce) {
    dir.write("news.xml", NewsFile({Numbered(1), Numbered(2)}));
    dir.write("more.xml", NewsFile({Numbered(3)}));
    client.FNewsOnStartup = true;
    // Messages from both files are counted together, giving three.
    WhenShown([](TfNachrichten& w) { EXPECT_EQ(Counter(w), "Nachricht 1 von 3"); });
    const auto window = MakeWindow();

    WhenShown([](TfNachrichten& w) { EXPECT_EQ(Counter(w), "Nachricht 1 von 3"); });
    // Reading again shows the window once more, because start-up news is on, and the count stays
    // three, so a reload does not duplicate messages.
    client.News.LoadMessages();
    EXPECT_EQ(client.Messages->Count(), 3);

    std::filesystem::remove(dir.file("news.xml"));
    std::filesystem::remove(dir.file("more.xml"));
    // No step is queued for this reload, because the test expects that nothing is shown once no
    // messages are left; the menu entry is then disabled.
    client.News.LoadMessages();
    EXPECT_EQ(client.Messages->Count(), 0);
    EXPECT_FALSE(ui.IsEnabled(Control::miShowNews));
}

TEST_F(NewsWindowTest, ClearingTheCheckBoxTurnsStartUpNewsOffAndTheSettingIsSaved) {
    dir.write("news.xml", NewsFile({Numbered(1)}));
    client.FNewsOnStartup = true;
    ui.Checked[Control::miShowStartNews] = true;
    // Clicking the checkbox in the window turns start-up news off and clears the matching menu
    // check.
    WhenShown([](TfNachrichten& w) { w.chbShowMessOnStart->click(); });
    const auto window = MakeWindow();
    EXPECT_FALSE(client.FNewsOnStartup);
    EXPECT_FALSE(ui.IsChecked(Control::miShowStartNews));

    client.Settings.UserSettingsFile = dir.file("Tervio-Client.ini");
    client.SaveUserSettings();
    // The default true passed to ReadBool makes a missing key fail the check, so only a saved
    // false passes.
    EXPECT_FALSE(platform::IniFile(client.Settings.UserSettingsFile).ReadBool("PROGRAM INIT", "News on Startup", true));
}

TEST_F(NewsWindowTest, TheConfiguredPictureReplacesTheBuiltInOne) {
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    // Encoding the image into memory lets the same bytes be written under each file name.
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    client.FNewsOnStartup = false;
    // Names in the settings are Windows-1252 bytes, and so is the file's name on disk.
    for (const char* name : {"nachricht.png", "Nachricht-\xFC.png"}) {
        SCOPED_TRACE(name);
        dir.write(name, png.toStdString());
        client.Settings.BitmapForMessageForm = name;
        // Start-up news is off and there is no server-down message, so building the window does
        // not show it and no step is needed.
        const auto window = MakeWindow();
        EXPECT_EQ(window->iMessagePicture->pixmap().size(), QSize(20, 10));
        // The label keeps its 490 by 104 size whatever the picture's size is.
        EXPECT_EQ(window->iMessagePicture->size(), QSize(490, 104));
    }
    client.Settings.BitmapForMessageForm.clear();
    // With no configured name, the built-in picture fills the whole 490 by 104 label.
    EXPECT_EQ(MakeWindow()->iMessagePicture->pixmap().size(), QSize(490, 104));
}

TEST_F(NewsWindowTest, MessageTextIsPlainAndAWebAddressClickReachesTheBrowser) {
    // A browser stand-in that records the address it is given.
    const std::string record = dir.file("browser-arg");
    // The script writes its first argument to a .part file and then renames it, so the record file
    // appears only once it is complete.
    dir.write("browser", "#!/bin/sh\nprintf '%s' \"$1\" > '" + record + ".part' && mv '" + record + ".part' '" + record +
                             "'\n");
    ::chmod(dir.file("browser").c_str(), 0755);
    client.Internet.SetBrowser(dir.file("browser"));
    // The escaped markup becomes literal tags once the XML is read, and the window must show them
    // as text rather than apply them.
    dir.write("news.xml", NewsFile(Numbered(1)
                                       .WithBody("<Body><L>&lt;b&gt;nicht fett&lt;/b&gt; &lt;img src=x&gt;</L>"
                                                 "<L>Mehr unter http://127.0.0.1/news?id=1&amp;x=2.</L></Body>")
                                       .Xml()));
    client.FNewsOnStartup = true;
    WhenShown([&](TfNachrichten& w) {
        // The entity &amp; is shown as a plain &, the two body lines are joined by a newline, and
        // the trailing period stays in the text.
        EXPECT_EQ(Text(w), "<b>nicht fett</b> <img src=x>\nMehr unter http://127.0.0.1/news?id=1&x=2.");
        const QTextBlock first = w.mMessages->document()->firstBlock();
        EXPECT_FALSE(first.charFormat().font().bold());

        QTextCursor link = w.mMessages->document()->find(QStringLiteral("127.0.0.1"));
        ASSERT_FALSE(link.isNull());
        // Moving two characters into the found address puts the click inside the link rather than
        // on its edge.
        link.setPosition(link.selectionStart() + 2);
        const QPoint at = w.mMessages->cursorRect(link).center() + QPoint(1, 0);
        QWidget* viewport = w.mMessages->viewport();
        const QPoint global = viewport->mapToGlobal(at);
        // Press and release go straight to the viewport, which is the widget that receives mouse
        // input in a text browser.
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &release);

        // The click must neither close the window nor change its text.
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(Text(w).substr(0, 3), "<b>");
        // The browser runs on its own; wait for its record.
        for (int i = 0; i < 200 && !platform::fs::FileExists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    });
    // The polling inside the step waits up to 200 times 25 ms, 5 seconds in all, for the record
    // file to appear.
    const auto window = MakeWindow();
    ASSERT_TRUE(platform::fs::FileExists(record));
    // The browser gets the address without the trailing period and with &x=2 intact.
    EXPECT_EQ(dir.read("browser-arg"), "http://127.0.0.1/news?id=1&x=2");
}
