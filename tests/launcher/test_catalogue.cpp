#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/Text.h"
#include "platform/Translation.h"

namespace {

// The entries of a .po file as (msgid, msgstr) in UTF-8, the header left out. Enough of the format for the
// catalogue we ship: one msgid and one msgstr an entry, each a quoted string with continuation lines.
std::vector<std::pair<std::string, std::string>> ReadPo(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::pair<std::string, std::string>> entries;
    std::string line, *target = nullptr;
    auto unquote = [](const std::string& quoted) {
        std::string out;
        for (std::size_t i = quoted.find('"') + 1; i < quoted.size() && quoted[i] != '"'; ++i) {
            if (quoted[i] != '\\') {
                out += quoted[i];
                continue;
            }
            const char c = quoted[++i];
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        }
        return out;
    };
    while (std::getline(in, line)) {
        if (line.starts_with("msgid ")) {
            entries.emplace_back();
            target = &entries.back().first;
        } else if (line.starts_with("msgstr ")) {
            target = &entries.back().second;
        } else if (!line.starts_with("\"")) {
            target = nullptr;
            continue;
        }
        if (target) *target += unquote(line);
    }
    if (!entries.empty() && entries.front().first.empty()) entries.erase(entries.begin());
    return entries;
}

TEST(EnglishCatalogue, EveryEntryIsUsedByTheTranslationLookup) {
    const std::string bin = std::getenv("TERVIO_BIN_DIR");
    const std::string source = std::getenv("TERVIO_SOURCE_DIR");
    ASSERT_TRUE(platform::BindCatalogue(bin + "/English.mo"));
    const auto entries = ReadPo(source + "/launcher/translations/en.po");
    ASSERT_FALSE(entries.empty());
    for (const auto& [german, english] : entries) {
        SCOPED_TRACE(german);
        // A character that Windows-1252 lacks would reach the window as "?".
        EXPECT_EQ(platform::AnsiToUtf8(platform::Ansi(english)), english);
        // A translation whose placeholders differ from the German ones would be dropped without a word.
        EXPECT_EQ(platform::Translate(platform::Ansi(german)), platform::Ansi(english));
    }
    platform::UnbindCatalogue();
}

}  // namespace
