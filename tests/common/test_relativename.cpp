/*
 * Tests MakeRelativeName. It turns a setting's value into one slash-separated form under the
 * program folder, or refuses it with a reason and leaves the output untouched.
 */
#include <gtest/gtest.h>

#include "common/RelativeName.h"

// Backslashes become slashes, doubled separators and "." parts drop out, and a folder gains
// exactly one trailing slash even when given without one.
TEST(RelativeName, NamesInsideTheProgramFolderAreKeptInOneForm) {
    struct Case {
        const char* value;
        TNameKind kind;
        const char* name;
    } cases[] = {
        {"Update\\", TNameKind::Folder, "Update/"},
        {"Update", TNameKind::Folder, "Update/"},
        {"a\\\\b//", TNameKind::Folder, "a/b/"},
        {".\\Backup\\.\\", TNameKind::Folder, "Backup/"},
        {"qelLog.txt", TNameKind::File, "qelLog.txt"},
        {"Logs\\qel log.txt", TNameKind::File, "Logs/qel log.txt"},
        {"a..b.txt", TNameKind::File, "a..b.txt"},  // dots inside a name are no parent folder
        {"\xE4nderung.txt", TNameKind::File, "\xE4nderung.txt"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        std::string name;
        // ASSERT ends the loop on a refusal, since the name would then mean nothing.
        ASSERT_TRUE(MakeRelativeName(k.value, k.kind, name));
        EXPECT_EQ(name, k.name);
    }
}

// Refused are empty values, absolute, network and drive-letter paths, any ".." part even when it
// would stay inside, control characters, and a file value ending in a separator.
TEST(RelativeName, NamesThatLeaveOrMissTheProgramFolderAreRefused) {
    struct Case {
        const char* value;
        TNameKind kind;
    } cases[] = {
        {"", TNameKind::File},           {"", TNameKind::Folder},           {".\\", TNameKind::Folder},
        {"/etc/passwd", TNameKind::File}, {"\\\\server\\x", TNameKind::File}, {"C:\\Update\\", TNameKind::Folder},
        {"c:x.txt", TNameKind::File},    {"..", TNameKind::Folder},         {"a\\..\\..\\b", TNameKind::File},
        {"a/../b", TNameKind::File},     {"x\ty", TNameKind::File},         {"x\x7Fy", TNameKind::File},
        {"Logs\\", TNameKind::File},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        // name is preset so the check can show that a refusal writes nothing into it.
        std::string name = "untouched", reason;
        EXPECT_FALSE(MakeRelativeName(k.value, k.kind, name, &reason));
        EXPECT_EQ(name, "untouched");
        // Every refusal must fill in a reason.
        EXPECT_FALSE(reason.empty());
    }
}
