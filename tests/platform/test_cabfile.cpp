/*
 * Tests for ExtractCabinet, which unpacks a cabinet built by MakeCabinet into a folder and fills
 * an ExtractReport with the unpacked names, the refused names and an error text. The tests expect
 * all or nothing: a hostile member name, broken cabinet bytes, a folder in a member's way or a
 * rename that fails part-way must leave the destination as it was, with nothing added. Each case
 * checks the folder's listing through Entries, so any stray file or scratch folder fails it.
 * RemoveLeftScratchFolders is tested on its own, against a folder holding leftovers beside
 * ordinary entries.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/CabFile.h"
#include "platform/FileSystem.h"
#include "support/Cabinets.h"
#include "support/TempDir.h"

using platform::cab::ExtractCabinet;
using platform::cab::ExtractReport;
using testsupport::CabMember;
using testsupport::MakeCabinet;
using testsupport::TempDir;

namespace {

// Lists only the top level of the folder by file name, so a leftover scratch folder shows up as
// one entry whatever it holds.
std::set<std::string> Entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

std::string Binary(std::size_t size) {
    std::string bytes(size, '\0');
    // Multiplying the index and shifting gives bytes that are not one repeated value, so the
    // member is more than a run of zeros.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    return bytes;
}

}  // namespace

TEST(CabFile, UnpacksEveryMemberUnderItsNameCompressedOrStored) {
    // Runs every check once with MSZIP compression and once with the members stored, the flag
    // MakeCabinet takes.
    for (const bool zip : {true, false}) {
        SCOPED_TRACE(zip ? "MSZIP" : "stored");
        TempDir src, dest;
        const std::vector<CabMember> members{
            {"Tervio-Client", Binary(200000)}, {"news.xml", "<news/>"}, {"empty.txt", ""}};
        ASSERT_TRUE(MakeCabinet(src.file("u.cab"), members, zip));
        dest.write("news.xml", "old news");  // an earlier download of the same name is replaced

        ExtractReport report;
        ASSERT_TRUE(ExtractCabinet(src.file("u.cab"), dest.path().string(), &report)) << report.Error;
        // The report lists the members in cabinet order, the empty member included.
        EXPECT_EQ(report.Files, (std::vector<std::string>{"Tervio-Client", "news.xml", "empty.txt"}));
        for (const auto& m : members) EXPECT_EQ(dest.read(m.Name), m.Bytes) << m.Name;
        // Nothing else is left in the folder: no scratch folder, no stray file.
        EXPECT_EQ(Entries(dest.path()), (std::set<std::string>{"Tervio-Client", "news.xml", "empty.txt"}));
        // Unpacked files never run before they are checked, whatever the cabinet says.
        EXPECT_EQ(std::filesystem::status(dest.file("Tervio-Client")).permissions() &
                      std::filesystem::perms::owner_exec,
                  std::filesystem::perms::none);
    }
}

// Hostile member names: the whole cabinet is refused, its good members included, and nothing is
// written anywhere.
TEST(CabFile, RefusesACabinetWithAMemberNameThatIsNoPlainFileName) {
    // Covers parent references, absolute paths, a drive prefix, a backslash subfolder and a
    // control byte; each is paired with a good member that must not be written either.
    const std::vector<std::string> hostile{"../x", "/etc/x", "a\\..\\x", "C:x", "..", "sub\\b.txt", "a\x01z"};
    for (const auto& name : hostile) {
        SCOPED_TRACE(name);
        TempDir src, top;
        std::filesystem::create_directory(top.path() / "Update");
        // The destination is passed with a trailing separator, and the parent folder is checked
        // too, so a name that escapes Update would be seen.
        const std::string folder = top.file("Update") + "/";
        ASSERT_TRUE(MakeCabinet(src.file("evil.cab"), {{"good.txt", "fine"}, {name, "payload"}}));

        ExtractReport report;
        EXPECT_FALSE(ExtractCabinet(src.file("evil.cab"), folder, &report));
        EXPECT_EQ(report.Refused, std::vector<std::string>{name});
        EXPECT_TRUE(report.Files.empty());
        EXPECT_FALSE(report.Error.empty());
        EXPECT_TRUE(Entries(top.path() / "Update").empty());
        EXPECT_EQ(Entries(top.path()), std::set<std::string>{"Update"});
    }
}

TEST(CabFile, ABrokenCabinetLeavesNothingBehind) {
    TempDir src;
    const std::string whole = src.file("whole.cab");
    ASSERT_TRUE(MakeCabinet(whole, {{"first.bin", Binary(300000)}, {"second.bin", Binary(300000)}}));
    const std::string bytes = src.read("whole.cab");

    std::string corrupt = bytes;
    // Flipping the bits of 64 bytes in the middle of the data keeps the length but must fail the
    // data check.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) corrupt[i] = static_cast<char>(~corrupt[i]);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut in the second member's data", bytes.substr(0, bytes.size() * 3 / 4)},
        {"cut in the header", bytes.substr(0, 40)},
        {"data that fails its checksum", corrupt},
        {"no cabinet at all", "MZ this is not a cabinet"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dest;
        src.write("broken.cab", c.bytes);
        ExtractReport report;
        EXPECT_FALSE(ExtractCabinet(src.file("broken.cab"), dest.folder(), &report));
        EXPECT_FALSE(report.Error.empty());
        EXPECT_TRUE(report.Files.empty());
        EXPECT_TRUE(Entries(dest.path()).empty());
    }
    TempDir dest;
    // No report pointer is passed here, so the report is optional, and a cabinet that does not
    // exist fails too.
    EXPECT_FALSE(ExtractCabinet(src.file("missing.cab"), dest.folder()));
}

TEST(CabFile, AFolderInTheWayOfAMemberFailsTheCabinetBeforeAnythingMoves) {
    TempDir src, dest;
    ASSERT_TRUE(MakeCabinet(src.file("u.cab"), {{"a.txt", "a"}, {"b.txt", "b"}}));
    // A directory named like the second member blocks it; the test expects the whole cabinet to
    // fail before the first member replaces the earlier a.txt.
    std::filesystem::create_directory(dest.path() / "b.txt");
    // An earlier file of a member's name is not touched either.
    dest.write("a.txt", "earlier");
    ExtractReport report;
    EXPECT_FALSE(ExtractCabinet(src.file("u.cab"), dest.folder(), &report));
    EXPECT_NE(report.Error.find("b.txt"), std::string::npos);
    EXPECT_EQ(Entries(dest.path()), (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(dest.read("a.txt"), "earlier");
}

// A move into place that fails part-way takes back what the cabinet had already placed.
TEST(CabFile, AMoveThatFailsPartWayTakesBackThePlacedMembers) {
    TempDir src, dest;
    ASSERT_TRUE(MakeCabinet(src.file("u.cab"), {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}}));
    int renames = 0;
    // Returning true makes the file operation fail; only the third rename fails, and the error is
    // expected to name c.txt, the third member.
    platform::fs::SetFaultInjector([&renames](platform::fs::FileOp op, const std::string&) {
        return op == platform::fs::FileOp::Rename && ++renames == 3;
    });
    ExtractReport report;
    EXPECT_FALSE(ExtractCabinet(src.file("u.cab"), dest.folder(), &report));
    // The injector is cleared right after the call, so the checks below and later tests run
    // without faults.
    platform::fs::SetFaultInjector({});
    EXPECT_EQ(renames, 3);
    EXPECT_NE(report.Error.find("c.txt"), std::string::npos);
    EXPECT_TRUE(report.Files.empty());
    EXPECT_TRUE(Entries(dest.path()).empty());
}

// Scratch folders of unpacks that died are removed; anything else in the folder stays.
TEST(CabFile, ScratchFoldersLeftByADeadUnpackAreRemoved) {
    TempDir dest;
    std::filesystem::create_directories(dest.path() / ".cab-Ab12Cd" / "sub");
    dest.write(".cab-Ab12Cd/0", "half");
    std::filesystem::create_directory(dest.path() / ".cab-longer-name");
    std::filesystem::create_directory(dest.path() / "folder");
    dest.write(".cab-x1y2z3", "a file of that form");
    dest.write("news.xml", "<news/>");
    platform::cab::RemoveLeftScratchFolders(dest.folder());
    // Only the scratch folder named by the prefix and six characters goes, with its contents; a
    // longer name, a plain file of that form and other entries stay.
    EXPECT_EQ(Entries(dest.path()), (std::set<std::string>{".cab-longer-name", "folder", ".cab-x1y2z3", "news.xml"}));
}

