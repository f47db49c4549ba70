/*
 * Checks that the libcrypto loader opens a library only when it finds every function it needs, and
 * otherwise gives an error naming the library and what failed. It also checks that the
 * code-signature check, once pointed at a library that is not libcrypto, refuses even a correctly
 * signed plug-in and passes on the loader's reason.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/CodeSignature.h"
#include "platform/CryptoLibrary.h"
#include "support/Signing.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;

namespace {

// A library that is not there, and one that is there but is not libcrypto.
constexpr const char* kMissing = "libtervio-not-installed.so.7";
constexpr const char* kNotCrypto = "libz.so.1";

}  // namespace

TEST(CryptoLibrary, OpensOnlyALibraryWithEveryFunctionAndNamesWhatIsMissing) {
    struct Case {
        const char* soname;
        const char* error;  // empty: opens
    };
    const Case cases[] = {
        {platform::CryptoLibrary::DefaultSoname, ""},
        {kMissing, "libtervio-not-installed.so.7 cannot be loaded: "},
        {kNotCrypto, "libz.so.1 lacks the function BIO_new_file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soname);
        const platform::CryptoLibrary crypto(c.soname);
        // Loaded is expected exactly when the case's error text is empty; HasSubstr with an empty
        // text matches anything, so the default library's Error need not be empty.
        EXPECT_EQ(crypto.Loaded(), *c.error == '\0');
        EXPECT_THAT(crypto.Error(), HasSubstr(c.error));
    }
}

// Without a usable libcrypto even a validly signed file is refused, with the reason.
TEST(CryptoLibrary, TheSignatureCheckFailsClosedWithoutIt) {
    testsupport::TempDir dir;
    dir.write("Tervio-Client", "the running client");
    dir.write("Loaddll.so", "a plug-in");
    const testsupport::SigningKey publisher(dir.path().string(), "publisher");
    publisher.Sign(dir.file("Tervio-Client"));
    publisher.Sign(dir.file("Loaddll.so"));

    // This call is expected to succeed here, while the same call with the default name at the end
    // returns false once the checks below have used the library.
    ASSERT_TRUE(platform::SetCryptoSoname(kNotCrypto));
    // Two attempts show that the refusal and its reason repeat, not only at the first load.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string error;
        EXPECT_FALSE(platform::codesign::IsSignedLike(dir.file("Loaddll.so"), dir.file("Tervio-Client"), &error));
        EXPECT_THAT(error, HasSubstr("libz.so.1 lacks the function BIO_new_file"));
        // The overload without an error string refuses the same file too.
        EXPECT_FALSE(platform::codesign::IsSignedLike(dir.file("Loaddll.so"), dir.file("Tervio-Client")));
    }
    EXPECT_FALSE(platform::SetCryptoSoname(platform::CryptoLibrary::DefaultSoname));
}
