// The about window and the boxes of the client's windows, under the offscreen platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "client/About.h"
#include "client/ui/Dialogs.h"
#include "client/ui/Pictures.h"
#include "client/ui/QelAboutWindow.h"

namespace {

// The application is built once, in a function-local static, so every test can call App() and all
// of them share one QApplication. argc and argv are static as well, because QApplication keeps
// references to them and they must outlive it.
QApplication& App() {
    static int argc = 1;
    static char name[] = "gui-dialogs";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Runs check on the modal window that opens next, once it shows.
void WhenModalShows(std::function<void(QWidget*)> check) {
    // A zero-delay single shot only runs once an event loop turns, which here is the modal
    // window's own loop. So WhenModalShows must be armed before the call that opens the window. A
    // failing ASSERT_NE leaves only this lambda, not the test.
    QTimer::singleShot(0, [check] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        check(modal);
    });
}

// Snapshot of the about window's labels, taken while it is open, because the test inspects them
// after the window has closed again.
struct Shown {
    QString caption, product, company, copyright, version, homepage, phone;
    bool icon = false;
};

Shown ShowAbout(TfQelAboutWindow& about, const client::TAboutInfo& info) {
    Shown shown;
    WhenModalShows([&](QWidget* modal) {
        EXPECT_EQ(modal, &about);
        shown = {about.lToppicCaption->text(), about.lProductName->text(), about.lCompanyName->text(),
                 about.lLegalCopyright->text(), about.lFileVersion->text(), about.lHomepage->text(),
                 about.lHotlineTel->text(), !about.iProgIcon->pixmap().isNull()};
        about.bOK->click();
    });
    about.ShowInfo(clientui::ProgramIcon(), info.CompanyName, info.LegalCopyright, info.ProductName, info.FileVersion,
                   "https://www.example.com/", "+44 20 7946 0958");
    return shown;
}

}  // namespace

// The same window is shown twice with the same info. Both snapshots must carry the same texts, and
// the window must still be hidden afterwards.
TEST(AboutWindow, ShowsTheVersionBlockAndTheSettingsTheSameWayEachTime) {
    App();
    QMainWindow owner;
    owner.setGeometry(100, 100, 496, 182);
    TfQelAboutWindow about(&owner);
    EXPECT_EQ(about.size(), QSize(345, 200));
    EXPECT_EQ(about.windowTitle(), "Programm Information");
    EXPECT_EQ(about.windowType(), Qt::Tool);
    EXPECT_EQ(about.pToppic->palette().color(QPalette::Window), QColor(246, 130, 38));
    EXPECT_EQ(about.lToppicCaption->font().pixelSize(), 24);
    EXPECT_TRUE(about.bOK->isDefault());

    // The test runner must set TERVIO_BIN_DIR. ReadAboutInfo reads the version block of the built
    // client program found there.
    const char* bin = std::getenv("TERVIO_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    const client::TAboutInfo info = client::ReadAboutInfo(std::string(bin) + "/Tervio-Client");
    const Shown first = ShowAbout(about, info);
    EXPECT_FALSE(about.isVisible());
    const Shown second = ShowAbout(about, info);
    for (const Shown& s : {first, second}) {
        EXPECT_EQ(s.caption, "Tervio-Client");
        EXPECT_EQ(s.product, "Tervio-Client");
        EXPECT_EQ(s.company, "Dalvek");
        EXPECT_EQ(s.copyright, "Copyright (C) Dalvek");
        EXPECT_FALSE(s.version.isEmpty());
        EXPECT_EQ(s.homepage, "https://www.example.com/");
        EXPECT_EQ(s.phone, "+44 20 7946 0958");
        EXPECT_TRUE(s.icon);
    }
    // The window is counted exactly once among the top-level widgets, so showing it a second time
    // added no further window.
    EXPECT_EQ(QApplication::topLevelWidgets().count(&about), 1);
    EXPECT_FALSE(about.isVisible());
}

TEST(AboutWindow, AProgramWithoutVersionBlockShowsEmptyFieldsAndTheSettings) {
    App();
    TfQelAboutWindow about;
    // The test program itself carries no version block.
    const Shown shown = ShowAbout(about, client::ReadAboutInfo(QApplication::applicationFilePath().toStdString()));
    EXPECT_TRUE(shown.caption.isEmpty());
    EXPECT_TRUE(shown.product.isEmpty());
    EXPECT_TRUE(shown.company.isEmpty());
    EXPECT_TRUE(shown.copyright.isEmpty());
    EXPECT_TRUE(shown.version.isEmpty());
    EXPECT_EQ(shown.homepage, "https://www.example.com/");
    EXPECT_EQ(shown.phone, "+44 20 7946 0958");
}

// An empty caption gives the box the kind's own title, and YesNo gives German buttons. The centre
// check allows up to 4 pixels of combined x and y offset between the box and its owner.
TEST(Boxes, OwnBoxesTranslateTheirButtonsTakeTheKindsTitleAndCentreOnTheMainWindow) {
    App();
    QMainWindow owner;
    owner.setGeometry(150, 120, 496, 182);
    owner.show();
    WhenModalShows([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), QString::fromUtf8("Bestätigen"));
        EXPECT_EQ(box->text(), "Herunterladen?");
        QStringList captions;
        for (QAbstractButton* b : box->buttons()) captions << b->text();
        // The captions are sorted so that the comparison does not depend on the order in which the
        // box lays out its buttons.
        captions.sort();
        EXPECT_EQ(captions, (QStringList{"Ja", "Nein"}));
        EXPECT_LE((box->frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 4);
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "Nein") b->click();
    });
    // The box returns the result of the clicked button: a click on "Nein" gives BoxResult::No.
    EXPECT_EQ(clientui::ShowBox(&owner, {client::BoxKind::Confirmation, "Herunterladen?", "", client::BoxButtons::YesNo,
                                         true}),
              client::BoxResult::No);

    WhenModalShows([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "Tervio-Client");
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons()[0]->text(), "OK");
        box->buttons()[0]->click();
    });
    // A non-empty caption becomes the box's title. Ok gives exactly one "OK" button, whose click
    // returns BoxResult::Ok.
    EXPECT_EQ(clientui::ShowBox(&owner, {client::BoxKind::Error, "Nicht gesendet", "Tervio-Client",
                                         client::BoxButtons::Ok, true}),
              client::BoxResult::Ok);

    // A question closed by its close box or Escape is answered "no".
    WhenModalShows([](QWidget* modal) { modal->close(); });
    EXPECT_EQ(clientui::ShowBox(&owner, {client::BoxKind::Warning, "x", "", client::BoxButtons::YesNo, true}),
              client::BoxResult::No);
}

TEST(Boxes, FileFiltersBecomeTheToolkitsFormAndStarDotStarMeansEveryFile) {
    struct Case {
        const char* filter;
        const char* qt;
    } cases[] = {
        {"Ausf\xFChrbare Dateien (*.exe)|*.exe|Alle Dateien (*.*)|*.*",
         "Ausführbare Dateien (*.exe) (*.exe);;Alle Dateien (*.*) (*)"},
        {"Bilder|*.bmp;*.jpg", "Bilder (*.bmp *.jpg)"},
        {"ohne Muster", ""},
    };
    // The filter text is streamed into the failure message, so a failing case names its input.
    for (const Case& k : cases) EXPECT_EQ(clientui::FileDialogFilter(k.filter), QString::fromUtf8(k.qt)) << k.filter;
}

// Programs here have no ".exe": the browser choice opens on every file, and its texts stay as they are.
TEST(Boxes, TheBrowserChoiceOpensOnEveryFile) {
    App();
    QMainWindow owner;
    QString title, selected;
    QStringList filters;
    WhenModalShows([&](QWidget* modal) {
        // Only a file dialog is inspected. The window is closed in every case, so the modal loop
        // always ends.
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            selected = dialog->selectedNameFilter();
        }
        modal->close();
    });
    std::string chosen;
    // Closing the dialog without picking a file makes ChooseFile return false.
    EXPECT_FALSE(clientui::ChooseFile(&owner, "Bitte w\xE4hlen Sie Ihren Internet Browser aus",
                                      "Ausf\xFChrbare Dateien (*.exe)|*.exe|Alle Dateien (*.*)|*.*", chosen));
    EXPECT_EQ(title, QString::fromUtf8("Bitte wählen Sie Ihren Internet Browser aus"));
    EXPECT_EQ(filters, (QStringList{QString::fromUtf8("Ausführbare Dateien (*.exe) (*.exe)"),
                                    QStringLiteral("Alle Dateien (*.*) (*)")}));
    // The "every file" entry, not the first one, is preselected.
    EXPECT_EQ(selected, QStringLiteral("Alle Dateien (*.*) (*)"));
}
