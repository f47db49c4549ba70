#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/CurlLibrary.h"
#include "platform/HttpSession.h"

using ::testing::HasSubstr;

namespace {

// A library that is not there, and one that is there but is not libcurl.
constexpr const char* kMissing = "libtervio-not-installed.so.7";
constexpr const char* kNotCurl = "libz.so.1";

}  // namespace

TEST(CurlLibrary, OpensOnlyALibraryWithEveryFunctionAndNamesWhatIsMissing) {
    struct Case {
        const char* soname;
        const char* error;  // empty: opens
    };
    const Case cases[] = {
        {platform::CurlLibrary::DefaultSoname, ""},
        {kMissing, "libtervio-not-installed.so.7 cannot be loaded: "},
        {kNotCurl, "libz.so.1 lacks the function curl_global_init"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soname);
        const platform::CurlLibrary curl(c.soname);
        EXPECT_EQ(curl.Loaded(), *c.error == '\0');
        EXPECT_THAT(curl.Error(), HasSubstr(c.error));
    }
}

// Without libcurl the HTTP layer fails its first step with the reason, and keeps failing the same way.
TEST(CurlLibrary, TheHttpLayerReportsAMissingLibcurl) {
    ASSERT_TRUE(platform::SetCurlSoname(kMissing));
    namespace http = platform::http;
    for (int attempt = 0; attempt < 2; ++attempt) {
        http::Session session;
        http::SetLastErrorText("");
        EXPECT_FALSE(session.Open("Tervio test"));
        EXPECT_FALSE(session.IsOpen());
        EXPECT_THAT(http::LastErrorText(), HasSubstr("libtervio-not-installed.so.7 cannot be loaded"));
        EXPECT_EQ(session.OpenUrl("http://127.0.0.1:1/", ""), nullptr);
    }
    // The library is chosen once, by the first use.
    EXPECT_FALSE(platform::SetCurlSoname(platform::CurlLibrary::DefaultSoname));
    EXPECT_FALSE(platform::Curl().Loaded());
}
