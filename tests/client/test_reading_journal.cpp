// The journal of records that are saved while the scanner may still hold them: how a reading interrupted
// at each of its steps is settled, and which records a later reading drops.

#include <gtest/gtest.h>

#include "client/ReadingJournal.h"
#include "platform/FileSystem.h"
#include "scanner/Scanner.h"
#include "support/TempDir.h"

namespace {

using platform::EncodeDateTime;

class ReadingJournal : public ::testing::Test {
protected:
    // The records a scanner delivers: barcodes first .. first + count - 1, with their packed stamps.
    static void Upload(TBarcodes& list, int first, int count) {
        list.Clear();
        for (int i = first; i < first + count; ++i) {
            auto b = std::make_unique<TBarcode>();
            b->Barcode = "code-" + std::to_string(i);
            b->Symbology = "EAN-13";
            b->TimeStamp = EncodeDateTime(2009, 3, 14, 10, i, 0);
            list.Add(std::move(b));
        }
    }
    // The reading's steps up to the envelope write; the stamps are corrected as the reading does.
    void ReadUpToTheWrite(TScanner& scanner, int first, int count) {
        Upload(scanner.GetBarcodes(), first, count);
        journal.Uploaded("DEV", scanner.GetBarcodes());
        for (int i = 0; i < scanner.GetBarcodes().Count(); ++i) scanner.GetBarcodes().Items(i)->TimeStamp += 0.004;
        journal.BeforeEnvelopeWrite("DEV", scanner.GetBarcodes());
    }

    testsupport::TempDir dir;
    std::string envelope = dir.file("qelXMLFile.xml");
    std::vector<std::string> created;
    client::TReadingJournal journal{[this] { return dir.file("qelXMLFile.xml.uncleared"); },
                                    [this](const std::string& path) { created.push_back(path); }};
};

TEST_F(ReadingJournal, AnInterruptedReadingIsSettledByWhatReachedTheDisk) {
    struct Case {
        const char* killed;
        bool envelopeWritten;
        bool sentAfter;
        bool flagOnDisk;          // the user settings file is known to say that the envelope waits
        bool envelopeUnreadable;  // for the first settling
        int saved;
        int savedWhenSettledAgain;  // with the envelope readable and the flag on the disk
    } cases[] = {
        {"before the envelope write", false, false, true, false, 0, 0},
        {"after the write, the envelope unsent", true, false, true, false, 2, 2},
        {"after the write of a new envelope, before the flag reached the disk", true, true, true, false, 0, 0},
        // The envelope holds them: forgotten, they would go into it a second time with the next reading.
        {"after the write, the envelope unsent, its flag not known on the disk", true, false, false, false, 0, 2},
        {"after the write, the envelope unsent and not readable for a moment", true, false, true, true, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.killed);
        std::filesystem::remove(envelope);
        std::filesystem::remove(dir.file("qelXMLFile.xml.uncleared"));
        TScanner scanner;
        scanner.SerialNumber = "DEV";
        ReadUpToTheWrite(scanner, 1, 2);
        if (c.envelopeWritten) scanner.WriteXMLFile(envelope);
        platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
            return c.envelopeUnreadable && op == platform::fs::FileOp::Read && path == envelope;
        });
        journal.Settle(envelope, c.sentAfter, c.flagOnDisk);
        platform::fs::SetFaultInjector({});
        EXPECT_EQ(journal.SavedCount("DEV"), c.saved);
        journal.Settle(envelope, c.sentAfter, true);
        EXPECT_EQ(journal.SavedCount("DEV"), c.savedWhenSettledAgain);
    }
    EXPECT_EQ(created, std::vector<std::string>(std::size(cases), dir.file("qelXMLFile.xml.uncleared")));
}

// An envelope set aside, or gone, takes the promise with it that its records are saved: the scanner's copies
// are read again. The notes of a reading under way stay, for the envelope that it writes next.
TEST_F(ReadingJournal, NoRecordCountsAsSavedOnceItsEnvelopeIsGone) {
    TScanner scanner;
    ReadUpToTheWrite(scanner, 1, 2);
    journal.EnvelopeWritten("DEV");
    journal.EnvelopeGone();
    EXPECT_EQ(journal.SavedCount("DEV"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("qelXMLFile.xml.uncleared")));
    TBarcodes again;
    Upload(again, 1, 3);
    EXPECT_EQ(journal.Uploaded("DEV", again), 0);
    EXPECT_EQ(again.Count(), 3);

    journal.BeforeEnvelopeWrite("DEV", again);
    journal.EnvelopeGone();
    journal.EnvelopeWritten("DEV");
    EXPECT_EQ(journal.SavedCount("DEV"), 3);
}

TEST_F(ReadingJournal, SavedRecordsAtTheStartOfTheScannersMemoryAreDroppedUntilItIsCleared) {
    TScanner scanner;
    scanner.SerialNumber = "DEV";
    ReadUpToTheWrite(scanner, 1, 3);
    scanner.WriteXMLFile(envelope);
    journal.EnvelopeWritten("DEV");
    ASSERT_EQ(journal.SavedCount("DEV"), 3);

    // The scanner still holds them, and one record more: only that one is new. Another scanner's memory
    // is its own.
    TBarcodes again;
    Upload(again, 1, 4);
    journal.Uploaded("OTHER", again);
    EXPECT_EQ(again.Count(), 4);
    journal.Uploaded("DEV", again);
    ASSERT_EQ(again.Count(), 1);
    EXPECT_EQ(again.Items(0)->Barcode, "code-4");
    journal.BeforeEnvelopeWrite("DEV", again);
    journal.EnvelopeWritten("DEV");
    EXPECT_EQ(journal.SavedCount("DEV"), 4);

    // A memory that does not start with them was cleared after all.
    Upload(again, 7, 2);
    journal.Uploaded("DEV", again);
    EXPECT_EQ(again.Count(), 2);
    EXPECT_EQ(journal.SavedCount("DEV"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("qelXMLFile.xml.uncleared")));

    // A confirmed clear forgets them.
    ReadUpToTheWrite(scanner, 1, 1);
    journal.EnvelopeWritten("DEV");
    journal.Cleared("DEV");
    EXPECT_EQ(journal.SavedCount("DEV"), 0);
}

// A journal that cannot be looked at or read is no empty one: saved records would be taken for new.
TEST_F(ReadingJournal, AJournalThatCannotBeReadStopsTheReading) {
    TScanner scanner;
    ReadUpToTheWrite(scanner, 1, 2);
    journal.EnvelopeWritten("DEV");
    const std::string path = dir.file("qelXMLFile.xml.uncleared");
    for (const platform::fs::FileOp failing : {platform::fs::FileOp::Read, platform::fs::FileOp::Examine}) {
        platform::fs::SetFaultInjector(
            [&](platform::fs::FileOp op, const std::string& p) { return op == failing && p == path; });
        TBarcodes again;
        Upload(again, 1, 3);
        EXPECT_THROW(journal.Uploaded("DEV", again), std::runtime_error);
        EXPECT_THROW(journal.EnvelopeGone(), std::runtime_error);
        platform::fs::SetFaultInjector({});
        EXPECT_EQ(journal.SavedCount("DEV"), 2);
    }
}

TEST_F(ReadingJournal, ALineThatCannotBeReadIsLeftOut) {
    TScanner scanner;
    ReadUpToTheWrite(scanner, 1, 1);
    journal.EnvelopeWritten("DEV");
    const std::string good = dir.read("qelXMLFile.xml.uncleared");
    dir.write("qelXMLFile.xml.uncleared", "S xZZ x01\r\nP only three\r\ngarbage\r\n" + good);
    EXPECT_EQ(journal.SavedCount("DEV"), 1);
}

}  // namespace
