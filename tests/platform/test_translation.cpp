/*
 * Checks message catalogues end to end. A helper writes a .po file with a header that declares its
 * charset and plural forms, then compiles it with msgfmt. BindCatalogue loads the result,
 * BoundCatalogue reports its path, _ looks up a text, and UnbindCatalogue drops the catalogue
 * after each test. Keys and answers are Windows-1252 text whatever charset the catalogue holds,
 * and Ansi builds the expected values from the UTF-8 literals. With no usable translation, or
 * after a failed bind, a text comes back unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/Text.h"
#include "platform/Translation.h"
#include "support/TempDir.h"

using namespace platform;

namespace {

// Writes a .po file and compiles it with msgfmt; returns the catalogue's path.
std::string MakeCatalogue(const testsupport::TempDir& dir, const std::string& name, const std::string& charset,
                          const std::string& entries, const std::vector<std::string>& options = {}) {
    // The header entry has an empty msgid and carries the charset that decides how translations
    // are decoded. Plural-Forms lets msgfmt accept the msgid_plural entry.
    const std::string po = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=" + charset +
                           "\\n\"\n\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n" + entries;
    dir.write(name + ".po", po);
    std::vector<std::string> argv = {"msgfmt"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-o", dir.file(name + ".mo"), dir.file(name + ".po")});
    // gtest ASSERT macros only work in functions returning void, so a msgfmt failure is recorded
    // here. The later BindCatalogue then fails on the missing file.
    EXPECT_EQ(testsupport::RunProgram(argv), 0) << "msgfmt failed for " << name;
    return dir.file(name + ".mo");
}

// UTF-8 source text, as a translator writes it.
const std::string Utf8Entries =
    "msgid \"Success\"\nmsgstr \"Erfolg\"\n\n"
    "msgid \"Checking port %s\"\nmsgstr \"Überprüfe Port %s\"\n\n"
    "msgid \"Überprüfe Port %s\"\nmsgstr \"Prüfe Anschluss %s\"\n\n"
    "msgid \"%d of %d records\"\nmsgstr \"%d Datensätze von %s\"\n\n"
    "msgid \"%.2f MB in %d files, 100%%\"\nmsgstr \"%.1f MB in %d Dateien, 100 %%\"\n\n"
    "msgid \"Stray\"\nmsgstr \"Streuner 50%\"\n\n"
    "msgid \"One file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"Eine Datei\"\nmsgstr[1] \"%d Dateien\"\n\n"
    "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"Öffnen (Menü)\"\n\n"
    "msgid \"Empty\"\nmsgstr \"\"\n";

// TearDown unbinds, so a catalogue bound in one test never answers in the next.
class Translation : public ::testing::Test {
protected:
    void TearDown() override { UnbindCatalogue(); }
    testsupport::TempDir dir;
};

}  // namespace

TEST_F(Translation, Utf8CatalogueAnswersWindows1252Keys) {
    // The same catalogue is built in the default byte order and in big-endian order, and both must
    // load the same.
    for (const auto& options : {std::vector<std::string>{}, std::vector<std::string>{"--endianness=big"}}) {
        const std::string mo = MakeCatalogue(dir, "de", "UTF-8", Utf8Entries, options);
        std::string error;
        ASSERT_TRUE(BindCatalogue(mo, &error)) << error;
        EXPECT_EQ(BoundCatalogue(), mo);
        EXPECT_EQ(_("Success"), "Erfolg");
        EXPECT_EQ(_("Checking port %s"), Ansi("Überprüfe Port %s"));
        // The lookup key is Windows-1252 text, and it must match the UTF-8 msgid once that msgid
        // is converted.
        EXPECT_EQ(_(Ansi("Überprüfe Port %s")), Ansi("Prüfe Anschluss %s"));
        // The singular msgid of a plural entry answers with msgstr[0].
        EXPECT_EQ(_("One file"), "Eine Datei");
        // Precision may differ (.2f against .1f) and %% is a literal per cent sign, so this
        // translation is still used.
        EXPECT_EQ(_(Ansi("%.2f MB in %d files, 100%%")), Ansi("%.1f MB in %d Dateien, 100 %%"));
        // Unknown texts, context-only entries and empty translations come back unchanged.
        EXPECT_EQ(_("Unknown"), "Unknown");
        // "Open" exists only under the context "menu", which a plain lookup does not see.
        EXPECT_EQ(_("Open"), "Open");
        EXPECT_EQ(_("Empty"), "Empty");
        // The empty key gives "" and never the header entry.
        EXPECT_EQ(_(""), "");
    }
}

// A translation is ignored when its conversions differ from the key's. Here the second %d turns
// into %s, and "Streuner 50%" adds a lone % that "Stray" lacks.
TEST_F(Translation, TranslationWithOtherPlaceholdersIsNotUsed) {
    ASSERT_TRUE(BindCatalogue(MakeCatalogue(dir, "de", "UTF-8", Utf8Entries)));
    EXPECT_EQ(_("%d of %d records"), "%d of %d records");
    EXPECT_EQ(_("Stray"), "Stray");
}

TEST_F(Translation, Latin1AndOtherCharsets) {
    // The .po itself is written in the charset it declares.
    const std::string latin1 = "msgid \"Checking port %s\"\nmsgstr \"\xDC" "berpr\xFC" "fe Port %s\"\n\n"
                               "msgid \"Stop\"\nmsgstr \"Schlie\xDF" "en\"\n";
    ASSERT_TRUE(BindCatalogue(MakeCatalogue(dir, "latin1", "ISO-8859-1", latin1)));
    EXPECT_EQ(_("Checking port %s"), Ansi("Überprüfe Port %s"));
    EXPECT_EQ(_("Stop"), Ansi("Schließen"));

    // ISO-8859-15 holds the euro sign at 0xA4; Windows-1252 at 0x80.
    const std::string latin9 = "msgid \"Price\"\nmsgstr \"Preis \xA4\"\n";
    std::string error;
    ASSERT_TRUE(BindCatalogue(MakeCatalogue(dir, "latin9", "ISO-8859-15", latin9), &error)) << error;
    // A4 is the euro sign in ISO-8859-15, and it comes back as 80 in Windows-1252.
    EXPECT_EQ(_("Price"), "Preis \x80");
    // Binding a new catalogue replaces the earlier one.
    EXPECT_EQ(_("Checking port %s"), "Checking port %s");  // the earlier catalogue is gone
}

// Each broken file is bound right after a good one. The failed bind must name the file, leave no
// catalogue bound and make lookups return their keys.
TEST_F(Translation, MissingCorruptAndTruncatedCataloguesLeaveTextsUnchanged) {
    const std::string mo = MakeCatalogue(dir, "de", "UTF-8", Utf8Entries);
    const std::string good = dir.read("de.mo");
    // Writes a 32-bit value least significant byte first, the same order this test reads the
    // header words in.
    auto put32 = [](std::string& bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    };
    std::string bad_magic = good;
    bad_magic[0] = 'X';
    std::string table_beyond_end = good;
    // In the .mo header, offset 8 holds the string count, 12 the offset of the original-string
    // table and 16 that of the translation table. Moving the table to size-4 makes it run past the
    // end.
    put32(table_beyond_end, 12, static_cast<std::uint32_t>(good.size() - 4));
    std::string huge_count = good;
    put32(huge_count, 8, 0x7FFFFFFF);
    std::string string_beyond_end = good;
    // The first translation's offset (table at the offset stored at 16, second word of the entry).
    const std::uint32_t translations = static_cast<unsigned char>(good[16]) | static_cast<unsigned char>(good[17]) << 8;
    // Each table entry is a length followed by an offset, so +4 reaches the first translation's
    // offset, which is set far past the file.
    put32(string_beyond_end, translations + 4, 0xFFFFFFF0);
    std::string long_length = good;
    // A length equal to the whole file size cannot fit at any offset after the start.
    put32(long_length, translations, static_cast<std::uint32_t>(good.size()));

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {{"empty", ""},
                          {"short", good.substr(0, 20)},
                          {"truncated", good.substr(0, good.size() - 10)},
                          {"bad magic", bad_magic},
                          {"table beyond end", table_beyond_end},
                          {"huge count", huge_count},
                          {"string beyond end", string_beyond_end},
                          {"length beyond end", long_length}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(BindCatalogue(mo));
        dir.write("bad.mo", c.bytes);
        std::string error;
        EXPECT_FALSE(BindCatalogue(dir.file("bad.mo"), &error));
        EXPECT_NE(error.find("bad.mo"), std::string::npos) << error;
        EXPECT_EQ(BoundCatalogue(), "");
        EXPECT_EQ(_("Success"), "Success");
    }

    std::string error;
    EXPECT_FALSE(BindCatalogue(dir.file("missing.mo"), &error));
    EXPECT_NE(error.find("missing.mo"), std::string::npos);
    // A folder given as the catalogue path is refused too.
    EXPECT_FALSE(BindCatalogue(dir.folder(), &error));
    EXPECT_EQ(_("Success"), "Success");
}

TEST_F(Translation, UnknownCharsetIsRejected) {
    std::string mo = MakeCatalogue(dir, "de", "UTF-8", "msgid \"Success\"\nmsgstr \"Erfolg\"\n");
    std::string bytes = dir.read("de.mo");
    const auto at = bytes.find("charset=UTF-8");
    ASSERT_NE(at, std::string::npos);
    // 13 is the length of "charset=UTF-8". The replacement has the same length, so every offset in
    // the file stays valid and only the charset name is wrong.
    bytes.replace(at, 13, "charset=XYZ-9");
    dir.write("de.mo", bytes);
    std::string error;
    EXPECT_FALSE(BindCatalogue(mo, &error));
    EXPECT_NE(error.find("XYZ-9"), std::string::npos) << error;
    EXPECT_EQ(_("Success"), "Success");
}
