#include <gtest/gtest.h>
#include <openssl/err.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/CodeSignature.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "support/Signing.h"
#include "support/TempDir.h"

namespace codesign = platform::codesign;
using testsupport::SigningKey;
using testsupport::Statement;

namespace {

constexpr long kPublisherSerial = 4711;

// Keys are made once for all cases: the publisher, an unrelated signer, and an impostor whose certificate
// copies the publisher's subject and serial, so that a signature names the publisher's certificate.
class CodeSignatureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        keys = new testsupport::TempDir;
        publisher = new SigningKey(keys->path().string(), "publisher", "/CN=Tervio test publisher", kPublisherSerial);
        other = new SigningKey(keys->path().string(), "other", "/CN=Someone else");
        impostor = new SigningKey(keys->path().string(), "impostor", "/CN=Tervio test publisher", kPublisherSerial);
    }
    static void TearDownTestSuite() {
        delete publisher;
        delete other;
        delete impostor;
        delete keys;
    }

    static testsupport::TempDir* keys;
    static SigningKey* publisher;
    static SigningKey* other;
    static SigningKey* impostor;
};

testsupport::TempDir* CodeSignatureTest::keys = nullptr;
SigningKey* CodeSignatureTest::publisher = nullptr;
SigningKey* CodeSignatureTest::other = nullptr;
SigningKey* CodeSignatureTest::impostor = nullptr;

// One case: a folder with a reference "Tervio-Client" signed by the publisher and a file "x.so"; the case
// then shapes either of them.
struct Rig {
    testsupport::TempDir dir;
    std::string file = dir.file("x.so");
    std::string reference = dir.file("Tervio-Client");
    std::string Sig(const std::string& path) const { return codesign::SignatureFileOf(path); }
    // The running client, signed by key.
    void SignReference(const SigningKey& key) const {
        std::ofstream(reference, std::ios::binary) << "\x7f" "ELF the running client";
        key.Sign(reference);
    }
    void Truncate(const std::string& path, double share) const {
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(
                                               static_cast<double>(std::filesystem::file_size(path)) * share));
    }
    void Append(const std::string& path, const std::string& bytes) const {
        std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
    }
};

}  // namespace

TEST_F(CodeSignatureTest, SignatureFileIsBesideTheFile) {
    EXPECT_EQ(codesign::SignatureFileOf("/opt/tervio/Loaddll.so"), "/opt/tervio/Loaddll.so.p7s");
    EXPECT_EQ(codesign::SignatureFileOf("Tervio-Client"), "Tervio-Client.p7s");
}

TEST_F(CodeSignatureTest, AcceptsOnlyTheReferencePublishersSignatureOverTheExactBytes) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> prepare;
        bool accepted;
        const char* reason;  // a part of the reason given for a refusal
    };
    const auto write = [](const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
    const Case cases[] = {
        {"signed by the publisher",
         [&](Rig& r) { write(r.file, "\x7f" "ELF code"); publisher->Sign(r.file); }, true, ""},
        {"an empty file signed by the publisher",
         [&](Rig& r) { write(r.file, ""); publisher->Sign(r.file); }, true, ""},
        {"the publisher's signature without its certificate inside",
         [&](Rig& r) { write(r.file, "code"); publisher->Sign(r.file, {"-nocerts"}); }, true, ""},
        {"the publisher's signature without signed attributes",
         [&](Rig& r) { write(r.file, "code"); publisher->Sign(r.file, {"-noattr"}); }, true, ""},
        {"the reference checked against itself",
         [&](Rig& r) { r.file = r.reference; }, true, ""},
        {"a reference signed the old way, over its bytes alone",
         [&](Rig& r) {
             publisher->SignBytes(r.reference);
             write(r.file, "code");
             publisher->Sign(r.file);
         },
         true, ""},

        {"a signature over other bytes",
         [&](Rig& r) { write(r.file, "code"); publisher->Sign(r.file); write(r.file, "c0de"); }, false,
         "not a valid signature over the bytes"},
        {"one byte appended after signing, no signed attributes",
         [&](Rig& r) { write(r.file, "code"); publisher->Sign(r.file, {"-noattr"}); r.Append(r.file, "!"); },
         false, "not a valid signature over the bytes"},
        {"the signature of another file",
         [&](Rig& r) {
             write(r.file, "code");
             write(r.dir.file("y.so"), "other code");
             publisher->Sign(r.dir.file("y.so"));
             std::filesystem::copy_file(r.Sig(r.dir.file("y.so")), r.Sig(r.file));
         },
         false, "not a valid signature over the bytes"},
        {"signed by another certificate",
         [&](Rig& r) { write(r.file, "code"); other->Sign(r.file); }, false, "another certificate"},
        {"signed by a certificate that copies the publisher's name and serial",
         [&](Rig& r) { write(r.file, "code"); impostor->Sign(r.file); }, false, "not a valid signature"},
        {"two signers, the publisher among them",
         [&](Rig& r) { write(r.file, "code"); testsupport::SignByAll({publisher, other}, r.file); }, false, "2 signers"},
        {"a signature made for another name",
         [&](Rig& r) { write(r.file, "code"); publisher->SignAs(r.file, Statement{"Tervio-Launcher"}); }, false,
         "made for the file name \"Tervio-Launcher\", not for \"x.so\""},
        {"a detached signature over the bytes alone, which names no file",
         [&](Rig& r) {
             write(r.file, "code");
             publisher->SignBytes(r.file);
         },
         false, "names no file"},
        {"a statement of another digest",
         [&](Rig& r) {
             write(r.file, "code");
             publisher->SignText(r.file, testsupport::StatementText("x.so", "c0de", "1.0.0.0"));
         },
         false, "not a valid signature over the bytes"},
        {"a statement without a version",
         [&](Rig& r) {
             write(r.file, "code");
             const std::string full = testsupport::StatementText("x.so", "code", "1.0.0.0");
             publisher->SignText(r.file, full.substr(0, full.find("version: ")));
         },
         false, "signs no statement"},
        {"a statement with a version that is no number",
         [&](Rig& r) { write(r.file, "code"); publisher->SignAs(r.file, Statement{"", "1.0.x"}); }, false,
         "signs no statement"},
        {"a statement with a line after it",
         [&](Rig& r) {
             write(r.file, "code");
             publisher->SignText(r.file, testsupport::StatementText("x.so", "code", "1.0.0.0") + "name: y.so\n");
         },
         false, "signs no statement"},

        {"a .p7s that is not CMS",
         [&](Rig& r) { write(r.file, "code"); write(r.Sig(r.file), "MZ definitely not a signature"); }, false,
         "not a CMS signature"},
        {"an empty .p7s", [&](Rig& r) { write(r.file, "code"); write(r.Sig(r.file), ""); }, false,
         "not a CMS signature"},
        {"a truncated .p7s",
         [&](Rig& r) { write(r.file, "code"); publisher->Sign(r.file); r.Truncate(r.Sig(r.file), 0.9); }, false,
         "not a CMS signature"},
        {"a .p7s with bytes after the signature",
         [&](Rig& r) { write(r.file, "code"); publisher->Sign(r.file); r.Append(r.Sig(r.file), "x"); }, false,
         "not a CMS signature"},
        {"a signature in PEM form",
         [&](Rig& r) { write(r.file, "code"); publisher->Sign(r.file, {"-outform", "PEM"}); }, false,
         "not a CMS signature"},
        {"a .p7s far too large for a signature",
         [&](Rig& r) {
             write(r.file, "code");
             std::ofstream(r.Sig(r.file), std::ios::binary) << std::string(2 * 1024 * 1024, '\x30');
         },
         false, "too large"},
        {"a missing .p7s", [&](Rig& r) { write(r.file, "code"); }, false, "no signature file"},
        {"a .p7s without its file",
         [&](Rig& r) {
             write(r.file, "code");
             publisher->Sign(r.file);
             std::filesystem::remove(r.file);
         },
         false, "cannot read"},
        {"a folder in place of the file",
         [&](Rig& r) { std::filesystem::create_directory(r.file); write(r.Sig(r.file), "x"); }, false,
         "cannot read"},

        {"an unsigned reference",
         [&](Rig& r) {
             std::filesystem::remove(r.Sig(r.reference));
             write(r.file, "code");
             publisher->Sign(r.file);
         },
         false, "signs nothing"},
        {"a reference changed after signing",
         [&](Rig& r) {
             r.Append(r.reference, "patched");
             write(r.file, "code");
             publisher->Sign(r.file);
         },
         false, "signs nothing"},
        {"a reference that does not exist",
         [&](Rig& r) {
             std::filesystem::remove(r.reference);
             write(r.file, "code");
             publisher->Sign(r.file);
         },
         false, "signs nothing"},
        {"a reference signed by someone else than the file",
         [&](Rig& r) {
             other->Sign(r.reference);
             write(r.file, "code");
             publisher->Sign(r.file);
         },
         false, "another certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.SignReference(*publisher);
        c.prepare(rig);

        std::string error = "left from before";
        EXPECT_EQ(codesign::IsSignedLike(rig.file, rig.reference, &error), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
        EXPECT_EQ(codesign::IsSignedLike(rig.file, rig.reference), c.accepted);
        // libcurl reads the same per-thread error queue: a refusal must not leave OpenSSL errors in it.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// A program file is judged for the name it is installed under, which a backup copy does not bear, with its
// signature wherever it is kept.
TEST_F(CodeSignatureTest, ABackupCopyIsJudgedForTheNameItIsRestoredUnder) {
    Rig rig;
    rig.SignReference(*publisher);
    const std::string backup = rig.dir.file("x.so.bak");
    const std::string signature = rig.dir.file("x.so.p7s.bak");
    std::ofstream(backup, std::ios::binary) << "code";
    publisher->SignAs(backup, Statement{"x.so"});
    std::filesystem::rename(rig.Sig(backup), signature);

    std::string error;
    EXPECT_TRUE(codesign::IsSignedLike(backup, rig.reference, {.Name = "x.so", .SignatureFile = signature}, &error))
        << error;
    EXPECT_FALSE(codesign::IsSignedLike(backup, rig.reference, {.Name = "y.so", .SignatureFile = signature}, &error));
    EXPECT_NE(error.find("not for \"y.so\""), std::string::npos) << error;
    EXPECT_FALSE(codesign::IsSignedLike(backup, rig.reference, {.Name = "x.so"}, &error));
    EXPECT_NE(error.find("no signature file"), std::string::npos) << error;
}

// A file never replaces one that its publisher signed as a newer version: the installed file by its
// signature, one of its name in another letter case, and one that is gone by the signature it left. What is
// installed without a version of the publisher's is held to the reference's version (1.0.0.0 here).
TEST_F(CodeSignatureTest, RefusesAVersionOlderThanThatOfTheInstalledFile) {
    struct Case {
        const char* what;
        const char* version;
        std::function<void(Rig&, const std::string& installed)> install;
        bool accepted;
        const char* source = "";  // what gives the version a refused file is older than
        const char* atLeast = "";
    };
    const auto installAs = [](const SigningKey* key, const char* version, const char* name = "x.so") {
        return [key, version, name](Rig& r, const std::string&) {
            const std::string path = r.dir.file(std::string("installed/") + name);
            std::ofstream(path, std::ios::binary) << "installed code";
            key->SignAs(path, Statement{"", version});
        };
    };
    const auto unsignedFile = [](Rig&, const std::string& installed) {
        std::ofstream(installed, std::ios::binary) << "installed";
    };
    const auto oldWay = [](Rig&, const std::string& installed) {
        std::ofstream(installed, std::ios::binary) << "installed";
        publisher->SignBytes(installed);
    };
    const auto changed = [&](Rig& r, const std::string& installed) {
        installAs(publisher, "9.0")(r, installed);
        r.Append(installed, "patched");
    };
    const auto gone = [&](Rig& r, const std::string& installed) {
        installAs(publisher, "9.0")(r, installed);
        std::filesystem::remove(installed);
    };
    const Case cases[] = {
        {"an older version", "1.9.9.9", installAs(publisher, "2.0.0.0"), false, "the installed"},
        {"an older version with fewer parts", "1.9", installAs(publisher, "2.0.0.0"), false, "the installed"},
        {"the same version", "2.0.0.0", installAs(publisher, "2.0.0.0"), true},
        {"the same version with fewer parts", "2", installAs(publisher, "2.0.0.0"), true},
        {"a newer version", "2.0.0.10", installAs(publisher, "2.0.0.9"), true},
        {"numbers, not text", "10.0", installAs(publisher, "9.0"), true},
        {"nothing installed", "0.1", [](Rig&, const std::string&) {}, true},
        {"an installed file without signature", "1.0", unsignedFile, true},
        {"an older version over an installed file without signature", "0.9.9.9", unsignedFile, false,
         "the reference file"},
        {"an installed file signed the old way", "1.0", oldWay, true},
        {"an older version over a file signed the old way", "0.9", oldWay, false, "the reference file"},
        {"a newer version signed by someone else", "1.0", installAs(other, "9.0"), true},
        {"an older version over one signed by someone else", "0.9", installAs(other, "9.0"), false,
         "the reference file"},
        {"a newer version whose installed file changed", "1.0", changed, true},
        {"an older version over a changed file", "0.9", changed, false, "the reference file"},
        {"a newer version that is gone, its signature left", "1.0", gone, false, "the installed"},
        {"the same version of one that is gone", "9.0", gone, true},
        {"an older version of one that is gone, signed the old way", "0.9",
         [&](Rig& r, const std::string& installed) {
             oldWay(r, installed);
             std::filesystem::remove(installed);
         },
         false, "the reference file"},
        {"a signature left for another name", "1.0",
         [&](Rig& r, const std::string& installed) {
             installAs(publisher, "9.0", "y.so")(r, installed);
             std::filesystem::rename(r.dir.file("installed/y.so.p7s"), r.Sig(installed));
             std::filesystem::remove(r.dir.file("installed/y.so"));
         },
         true},
        {"a newer version under a name of other letter case", "1.0", installAs(publisher, "9.0", "X.SO"), false,
         "X.SO"},
        {"a newer version of other letter case that is gone", "1.0",
         [&](Rig& r, const std::string&) {
             installAs(publisher, "9.0", "X.so")(r, "");
             std::filesystem::remove(r.dir.file("installed/X.so"));
         },
         false, "X.so"},
        {"a version seen before", "1.9", [](Rig&, const std::string&) {}, false, "before", "2.0"},
        {"the version seen before", "2.0", [](Rig&, const std::string&) {}, true, "", "2.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.SignReference(*publisher);
        const std::string installed = rig.dir.file("installed/x.so");
        std::filesystem::create_directory(rig.dir.file("installed"));
        c.install(rig, installed);
        std::ofstream(rig.file, std::ios::binary) << "new code";
        publisher->SignAs(rig.file, Statement{"", c.version});

        std::string error, version;
        EXPECT_EQ(codesign::IsSignedLike(rig.file, rig.reference, {.Replaces = installed, .AtLeast = c.atLeast},
                                         &error, &version),
                  c.accepted)
            << error;
        EXPECT_EQ(version, c.accepted ? c.version : "");
        if (!c.accepted) {
            EXPECT_NE(error.find("older than version"), std::string::npos) << error;
            EXPECT_NE(error.find(c.source), std::string::npos) << error;
        }
    }
}

// Every version that holds for a name counts, and the highest wins: the installed file's, that of a file of
// its name in other letter case, that of such a file that is gone, the one the caller has seen signed before,
// and the reference's where an installed file carries no version. One row a source: it alone is 7.0, the
// others 3.0.
TEST_F(CodeSignatureTest, TheVersionToReachIsTheHighestOfAllThatHold) {
    enum Source { Installed, OtherCase, Gone, SeenBefore, Reference, Sources };
    const char* named[Sources] = {"installed/x.so", "installed/X.SO", "installed/x.So", "before", "the reference"};
    for (int highest = 0; highest < Sources; ++highest) {
        SCOPED_TRACE(named[highest]);
        const auto version = [&](int source) { return std::string(source == highest ? "7.0" : "3.0"); };
        Rig rig;
        std::ofstream(rig.reference, std::ios::binary) << "\x7f" "ELF the running client";
        publisher->SignAs(rig.reference, Statement{"", version(Reference)});
        std::filesystem::create_directory(rig.dir.file("installed"));
        const auto install = [&](const std::string& name, const std::string& signedAs) {
            const std::string path = rig.dir.file("installed/" + name);
            std::ofstream(path, std::ios::binary) << "installed " << name;
            if (!signedAs.empty()) publisher->SignAs(path, Statement{"", signedAs});
        };
        install("x.so", version(Installed));
        install("X.SO", version(OtherCase));
        install("x.So", version(Gone));
        std::filesystem::remove(rig.dir.file("installed/x.So"));
        install("X.so", "");  // without a version: the reference's holds
        const codesign::Expectation expected{.Replaces = rig.dir.file("installed/x.so"),
                                             .AtLeast = version(SeenBefore)};

        std::ofstream(rig.file, std::ios::binary) << "new code";
        publisher->SignAs(rig.file, Statement{"", "6.9"});
        std::string error;
        EXPECT_FALSE(codesign::IsSignedLike(rig.file, rig.reference, expected, &error));
        EXPECT_NE(error.find("older than version 7.0"), std::string::npos) << error;
        EXPECT_NE(error.find(named[highest]), std::string::npos) << error;
        publisher->SignAs(rig.file, Statement{"", "7.0"});
        EXPECT_TRUE(codesign::IsSignedLike(rig.file, rig.reference, expected, &error)) << error;
    }
}

// A reference signed before statements existed states no version; the companion the publisher ships beside
// it (the launcher beside the client) tells the release then, by the statement of its signature alone. Where
// that signature is there but cannot be taken for the publisher's statement of the companion's own name, the
// version cannot be told, and nothing that it would bind passes. It is looked at only when something installed
// carries no version, and never where the reference states its own.
TEST_F(CodeSignatureTest, AReferenceSignedTheOldWayIsHeldToTheReleaseOfItsCompanion) {
    struct Case {
        const char* what;
        std::function<void(Rig&, const std::string& companion)> prepare;
        const char* offered;
        bool accepted;
        const char* reason = "";
        bool installedVersioned = false;  // the installed file carries a version of its own
        bool referenceStates = false;     // the reference is signed with a statement, of version 1.0.0.0
    };
    const auto states = [](const char* version, const SigningKey* key = publisher, const char* name = "") {
        return [=](Rig&, const std::string& companion) { key->SignAs(companion, Statement{name, version}); };
    };
    const auto nothing = [](Rig&, const std::string&) {};
    const Case cases[] = {
        {"an older file", states("5.0"), "4.0", false, "older than version 5.0 of the reference file"},
        {"a file of the companion's release", states("5.0"), "5.0", true},
        {"a companion signed the old way", [](Rig&, const std::string& c) { publisher->SignBytes(c); }, "4.0", true},
        {"a companion without signature", nothing, "4.0", true},
        {"a companion signed by someone else", states("5.0", other), "4.0", false, "another certificate"},
        {"a companion signed for another name", states("5.0", publisher, "Tervio-Client"), "9.0", false,
         "not for \"Tervio-Launcher\""},
        {"a companion's signature that is no signature",
         [](Rig& r, const std::string& c) { r.Append(codesign::SignatureFileOf(c), "not DER"); }, "9.0", false,
         "not a CMS signature"},
        {"a companion's signature that loops",
         [](Rig&, const std::string& c) {
             std::filesystem::create_symlink(codesign::SignatureFileOf(c), codesign::SignatureFileOf(c));
         },
         "9.0", false, "cannot be told"},
        {"everything installed carries a version", [](Rig& r, const std::string& c) { r.Append(c + ".p7s", "x"); },
         "4.0", true, "", true},
        {"a reference that states its own version",
         [](Rig& r, const std::string& c) { r.Append(c + ".p7s", "x"); }, "4.0", true, "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        std::ofstream(rig.reference, std::ios::binary) << "\x7f" "ELF the running client";
        if (c.referenceStates) {
            publisher->Sign(rig.reference);
        } else {
            publisher->SignBytes(rig.reference);
        }
        const std::string companion = rig.dir.file("Tervio-Launcher");
        std::ofstream(companion, std::ios::binary) << "\x7f" "ELF the launcher";
        c.prepare(rig, companion);
        std::filesystem::create_directory(rig.dir.file("installed"));
        const std::string installed = rig.dir.file("installed/x.so");
        std::ofstream(installed, std::ios::binary) << "installed";
        if (c.installedVersioned) publisher->SignAs(installed, Statement{"", "2.0"});
        std::ofstream(rig.file, std::ios::binary) << "new code";
        publisher->SignAs(rig.file, Statement{"", c.offered});

        std::string error;
        EXPECT_EQ(codesign::IsSignedLike(rig.file, codesign::Publisher(rig.reference, companion),
                                         {.Replaces = installed}, &error),
                  c.accepted)
            << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        if (!c.accepted) {
            EXPECT_NE(error.find(c.reason[0] == 'o' ? companion : "cannot be told"), std::string::npos) << error;
        }
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
    // A signature of the companion's that cannot be read is no signature made the old way.
    Rig rig;
    std::ofstream(rig.reference, std::ios::binary) << "\x7f" "ELF the running client";
    publisher->SignBytes(rig.reference);
    const std::string companion = rig.dir.file("Tervio-Launcher");
    std::ofstream(companion, std::ios::binary) << "launcher";
    publisher->SignAs(companion, Statement{"", "5.0"});
    std::ofstream(rig.file, std::ios::binary) << "new code";
    publisher->SignAs(rig.file, Statement{"", "9.0"});
    platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
        return op == platform::fs::FileOp::Read && path == companion + ".p7s";
    });
    std::string error;
    EXPECT_FALSE(codesign::IsSignedLike(rig.file, codesign::Publisher(rig.reference, companion),
                                        {.Replaces = rig.reference}, &error));
    platform::fs::SetFaultInjector({});
    EXPECT_NE(error.find("cannot read the signature file " + companion + ".p7s"), std::string::npos) << error;
}

// A publisher is looked at once: the reference is read on the first check, not again for the next, and not
// at all to tell what the publisher signed.
TEST_F(CodeSignatureTest, AReferenceIsReadOnceForAllItsChecks) {
    Rig rig;
    rig.SignReference(*publisher);
    for (const char* name : {"a.so", "b.so"}) {
        std::ofstream(rig.dir.file(name), std::ios::binary) << name;
        publisher->SignAs(rig.dir.file(name), Statement{"", "2.0"});
    }
    const codesign::Publisher checked(rig.reference);
    std::string error;
    EXPECT_TRUE(codesign::IsSignedLike(rig.dir.file("a.so"), checked, {}, &error)) << error;
    // Changed now, the reference keeps the answer its bytes gave on the first check, shared by every copy...
    rig.Append(rig.reference, "patched");
    const codesign::Publisher copy = checked;
    EXPECT_TRUE(codesign::IsSignedLike(rig.dir.file("b.so"), copy, {}, &error)) << error;
    // ...while a publisher looked at afresh finds it changed, and signs nothing.
    const codesign::Publisher fresh(rig.reference);
    EXPECT_FALSE(codesign::IsSignedLike(rig.dir.file("b.so"), fresh, {}, &error));
    EXPECT_NE(error.find("signs nothing"), std::string::npos) << error;
    EXPECT_FALSE(fresh.Verified());
    // Its signature still names the publisher, which is enough to read what it signed.
    EXPECT_TRUE(fresh.Named());
    EXPECT_EQ(codesign::SignedVersionOf(rig.dir.file("b.so"), fresh), "2.0");
}

// A file, its signature or the reference that cannot be read signs nothing, and the reason says so.
TEST_F(CodeSignatureTest, WhatCannotBeReadSignsNothing) {
    Rig rig;
    rig.SignReference(*publisher);
    std::ofstream(rig.file, std::ios::binary) << "code";
    publisher->Sign(rig.file);
    for (const std::string& unreadable : {rig.file, rig.Sig(rig.file), rig.reference}) {
        SCOPED_TRACE(unreadable);
        platform::fs::SetFaultInjector([&](platform::fs::FileOp op, const std::string& path) {
            return op == platform::fs::FileOp::Read && path == unreadable;
        });
        std::string error;
        EXPECT_FALSE(codesign::IsSignedLike(rig.file, rig.reference, &error));
        platform::fs::SetFaultInjector({});
        EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
        EXPECT_NE(error.find(unreadable), std::string::npos) << error;
    }
    EXPECT_TRUE(codesign::IsSignedLike(rig.file, rig.reference));
}

// What the publisher signed for a name is read from the signatures alone: the file's bytes do not count, a
// signature by anybody else, for another name or without a statement tells nothing. A reference signed the
// old way names the publisher only together with its bytes.
TEST_F(CodeSignatureTest, TheVersionSignedForANameIsReadFromTheSignatures) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> prepare;
        std::string version;
        const char* reason = "";
    };
    const auto write = [](const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
    const auto signedFile = [&](Rig& r) {
        write(r.file, "code");
        publisher->SignAs(r.file, Statement{"", "2.1"});
    };
    const Case cases[] = {
        {"signed by the publisher", signedFile, "2.1"},
        {"changed since", [&](Rig& r) { signedFile(r); r.Append(r.file, "patched"); }, "2.1"},
        {"a reference changed since", [&](Rig& r) { signedFile(r); r.Append(r.reference, "patched"); }, "2.1"},
        {"a reference signed the old way", [&](Rig& r) { signedFile(r); publisher->SignBytes(r.reference); }, "2.1"},
        {"a reference signed the old way and changed since",
         [&](Rig& r) {
             signedFile(r);
             publisher->SignBytes(r.reference);
             r.Append(r.reference, "patched");
         },
         "", "names no publisher"},
        {"signed by someone else", [&](Rig& r) { write(r.file, "code"); other->Sign(r.file); }, "",
         "another certificate"},
        {"signed by an impostor", [&](Rig& r) { write(r.file, "code"); impostor->Sign(r.file); }, "",
         "not a valid signature"},
        {"signed for another name",
         [&](Rig& r) { write(r.file, "code"); publisher->SignAs(r.file, Statement{"y.so", "2.1"}); }, "",
         "not for \"x.so\""},
        {"signed over the bytes alone", [&](Rig& r) { write(r.file, "code"); publisher->SignBytes(r.file); }, "",
         "names no file"},
        {"no signature", [&](Rig& r) { write(r.file, "code"); }, "", "no signature file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.SignReference(*publisher);
        c.prepare(rig);
        std::string error = "left from before";
        EXPECT_EQ(codesign::SignedVersionOf(rig.file, codesign::Publisher(rig.reference), &error), c.version);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        if (!c.version.empty()) {
            EXPECT_EQ(error, "");
        }
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// The rule fails closed: what is installed, or its signature, that cannot even be looked at (a link that
// loops, where root too is refused) lets no file through.
TEST_F(CodeSignatureTest, RefusesWhenWhatIsInstalledCannotBeTold) {
    for (const char* looping : {"installed/x.so", "installed/x.so.p7s", "installed/X.SO"}) {
        SCOPED_TRACE(looping);
        Rig rig;
        rig.SignReference(*publisher);
        std::filesystem::create_directory(rig.dir.file("installed"));
        std::filesystem::create_symlink(rig.dir.file(looping), rig.dir.file(looping));
        std::ofstream(rig.file, std::ios::binary) << "new code";
        publisher->SignAs(rig.file, Statement{"", "9.0"});
        std::string error;
        EXPECT_FALSE(
            codesign::IsSignedLike(rig.file, rig.reference, {.Replaces = rig.dir.file("installed/x.so")}, &error));
        EXPECT_NE(error.find("cannot be told"), std::string::npos) << error;
    }
}

TEST_F(CodeSignatureTest, VersionsCompareByTheirNumbers) {
    EXPECT_TRUE(codesign::IsVersion("1.0.0.394"));
    for (const char* no : {"", "1.x", "1..0", "1.0.0.0.0", ".1", "1."}) EXPECT_FALSE(codesign::IsVersion(no)) << no;
    EXPECT_LT(codesign::CompareVersions("1.0.0.9", "1.0.0.10"), 0);
    EXPECT_EQ(codesign::CompareVersions("2", "2.0.0.0"), 0);
    EXPECT_GT(codesign::CompareVersions("10.0", "9.9.9.9"), 0);
}

// scripts/sign-file signs for the file's own name unless it is given another, with the version it is given.
TEST_F(CodeSignatureTest, TheSigningScriptSignsForANameAndAVersion) {
    const char* source = std::getenv("TERVIO_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string script = std::string(source) + "/scripts/sign-file";
    Rig rig;
    rig.SignReference(*publisher);
    std::ofstream(rig.dir.file("installed"), std::ios::binary) << "installed";
    publisher->SignAs(rig.dir.file("installed"), Statement{"", "2.1"});
    std::ofstream(rig.file, std::ios::binary) << "code";
    const auto sign = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {script, publisher->KeyFile(), publisher->CertFile(), rig.file});
        return testsupport::RunProgram(args);
    };
    const codesign::Expectation replacing{.Replaces = rig.dir.file("installed")};

    ASSERT_EQ(sign({"2.1"}), 0);
    std::string error;
    EXPECT_TRUE(codesign::IsSignedLike(rig.file, rig.reference, replacing, &error)) << error;
    ASSERT_EQ(sign({"2.0.9"}), 0);
    EXPECT_FALSE(codesign::IsSignedLike(rig.file, rig.reference, replacing, &error));
    EXPECT_NE(error.find("older than version 2.1"), std::string::npos) << error;
    ASSERT_EQ(sign({"3", "Tervio-Client"}), 0);
    EXPECT_FALSE(codesign::IsSignedLike(rig.file, rig.reference));
    EXPECT_TRUE(codesign::IsSignedLike(rig.file, rig.reference, {.Name = "Tervio-Client"}));
    // What is no version or no file name signs nothing, and the signature made before stays.
    const std::string before = rig.dir.read("x.so.p7s");
    EXPECT_NE(sign({"3.x"}), 0);
    EXPECT_NE(sign({"3", "../x.so"}), 0);
    EXPECT_NE(sign({}), 0);
    EXPECT_EQ(rig.dir.read("x.so.p7s"), before);
    // A name is signed exactly when the programs take it for a file name.
    for (const std::string name : {"..", ".", "", "a;b", "a:b", "a\\b", "a/b", "-x", "a\x1F", "a\x7F", "a\nb", "a..b",
                                   "x-", "Scanner Parameter.ini", "\xE4rger.so"}) {
        SCOPED_TRACE(::testing::PrintToString(name));
        EXPECT_EQ(sign({"3", name}) == 0, platform::IsPlainFileName(name));
    }
    // A file whose path begins with "-" is signed as a file, not taken for an option.
    rig.dir.write("-x", "code");
    EXPECT_EQ(testsupport::RunProgram({"sh", "-c", "cd \"$0\" && exec \"$@\"", rig.dir.folder(), script,
                                       publisher->KeyFile(), publisher->CertFile(), "-x", "3", "x"}),
              0);
    EXPECT_TRUE(codesign::IsSignedLike(rig.dir.file("-x"), rig.reference, {.Name = "x"}));
}

// Installations signed before statements existed take a file only with a detached signature over its bytes by
// the publisher's certificate, and refuse one with a statement: their first update must carry that form.
// `sign-file --bytes` makes it. Today's programs take it only for their own reference, never for a file
// they install.
TEST_F(CodeSignatureTest, TheSigningScriptMakesTheFormOfInstallationsFromBeforeStatements) {
    const std::string script = std::string(std::getenv("TERVIO_SOURCE_DIR")) + "/scripts/sign-file";
    Rig rig;
    std::ofstream(rig.reference, std::ios::binary) << "\x7f" "ELF the new client";
    const auto signBytes = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {script, "--bytes", publisher->KeyFile(), publisher->CertFile()});
        return testsupport::RunProgram(args);
    };
    ASSERT_EQ(signBytes({rig.reference}), 0);
    EXPECT_TRUE(testsupport::TakenBeforeStatements(rig.reference, *publisher));
    // The same form as the test support's, and nothing else passes that check.
    std::ofstream(rig.file, std::ios::binary) << "code";
    publisher->SignBytes(rig.file);
    EXPECT_TRUE(testsupport::TakenBeforeStatements(rig.file, *publisher));
    EXPECT_FALSE(testsupport::TakenBeforeStatements(rig.file, *other));
    publisher->Sign(rig.file);
    EXPECT_FALSE(testsupport::TakenBeforeStatements(rig.file, *publisher));
    other->SignBytes(rig.file);
    EXPECT_FALSE(testsupport::TakenBeforeStatements(rig.file, *publisher));

    // Installed, the client signed that way names the publisher of the next update, signed with statements.
    publisher->Sign(rig.file);
    std::string error;
    EXPECT_TRUE(codesign::IsSignedLike(rig.file, rig.reference, &error)) << error;
    EXPECT_FALSE(codesign::IsSignedLike(rig.reference, rig.reference, &error));
    EXPECT_NE(error.find("names no file"), std::string::npos) << error;
    EXPECT_NE(signBytes({rig.file, "1.0"}), 0);
}

// The build signs its programs and the shipped settings with one key and its own version, whose build part
// counts the commits of the checkout.
TEST_F(CodeSignatureTest, TheBuiltProgramsCarryOneSignature) {
    const char* bin = std::getenv("TERVIO_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    const std::string client = std::string(bin) + "/Tervio-Client";
    const std::string project = TERVIO_TEST_VERSION;
    for (const char* name : {"Tervio-Client", "Tervio-Launcher", "Tervio-Client.dat"}) {
        SCOPED_TRACE(name);
        std::string error, version;
        EXPECT_TRUE(codesign::IsSignedLike(std::string(bin) + "/" + name, client, {}, &error, &version)) << error;
        EXPECT_EQ(version, project);
    }
    const std::string build = project.substr(project.rfind('.') + 1);
    testsupport::TempDir scratch;
    const std::string count = scratch.file("count");
    if (testsupport::RunProgram({"sh", "-c", "git -C \"$0\" rev-list --count HEAD > \"$1\" 2>/dev/null",
                                 std::getenv("TERVIO_SOURCE_DIR"), count}) == 0) {
        EXPECT_EQ(build + "\n", scratch.read("count")) << "the build number is not the checkout's commit count";
    }
    // A key made by someone else signs nothing that the built client accepts.
    testsupport::TempDir dir;
    dir.write("tool.so", "code");
    other->Sign(dir.file("tool.so"));
    EXPECT_FALSE(codesign::IsSignedLike(dir.file("tool.so"), client));
}
