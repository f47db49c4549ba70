#include <gtest/gtest.h>

#include <string>

#include "platform/FileName.h"

// One rule for every name that must mean one file of a folder: update-list entries, cabinet members, the
// names in the shipped settings.
TEST(FileName, PlainFileNames) {
    const struct {
        std::string name;
        bool plain;
    } cases[] = {
        {"Tervio-Client", true}, {"qelLog.txt", true},   {"a..b", true},    {"..a", true},
        {"...x", true},          {"Scanner Parameter.ini", true},           {std::string("\xE4rger.txt"), true},
        {"", false},             {".", false},           {"..", false},     {"...", false},
        {"a/b", false},          {"a\\b", false},        {"C:x", false},    {"x:stream", false},
        {"a\tb", false},         {"a\nb", false},        {"a\x7F", false},  {std::string("a\0b", 3), false},
        // The edges of the control characters.
        {"a\x1F", false},        {"\x01", false},        {"a b", true},     {"a~", true},
        // An option to any tool the name is handed to.
        {"-x", false},           {"--", false},          {"x-", true},      {"a-b", true},
        // A list separator would make one name two in "Needed Files".
        {"..;x", false},         {"a;b", false},         {";", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::IsPlainFileName(c.name), c.plain) << c.name;
}
