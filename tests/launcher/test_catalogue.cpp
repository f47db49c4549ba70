#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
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

// The texts that the code in folder hands to the translation lookup as literals (the German source texts,
// in UTF-8 as the source files hold them), with the file each comes from.
std::vector<std::pair<std::string, std::string>> TranslatedLiterals(const std::string& folder) {
    static const std::regex call(
        R"re(\b(?:_|Translate|Tr)\(\s*(?:(?:platform::)?Ansi\(\s*)?((?:"(?:[^"\\]|\\.)*"\s*)+))re");
    static const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".cpp") continue;
        std::ifstream in(entry.path());
        const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) {
            const std::string parts = (*it)[1];
            std::string text;
            for (std::sregex_iterator p(parts.begin(), parts.end(), literal); p != end; ++p) {
                const std::string quoted = (*p)[1];
                for (std::size_t i = 0; i < quoted.size(); ++i) {
                    if (quoted[i] != '\\' || i + 1 == quoted.size()) {
                        text += quoted[i];
                        continue;
                    }
                    const char c = quoted[++i];
                    text += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
                }
            }
            texts.emplace_back(text, entry.path().filename().string());
        }
    }
    return texts;
}

TEST(EnglishCatalogue, HoldsEveryGermanTextTheLauncherAndTheClientTranslate) {
    const std::string source = std::getenv("TERVIO_SOURCE_DIR");
    std::set<std::string> german;
    for (const auto& entry : ReadPo(source + "/launcher/translations/en.po")) german.insert(entry.first);
    // Texts the code hands to the lookup in English already, or that read the same in English. A German text
    // whose words look English (the statistics title with its "Barcodes") is not one of them.
    const std::set<std::string> english = {"the envelope has no body element", "the envelope has no codes element",
                                           "%d barcodes", "Port: "};
    int seen = 0;
    for (const char* folder : {"/launcher", "/client", "/client/ui", "/platform"}) {
        for (const auto& [text, file] : TranslatedLiterals(source + folder)) {
            ++seen;
            if (english.count(text)) continue;
            EXPECT_TRUE(german.count(text)) << file << ": \"" << text << "\" has no entry in en.po";
        }
    }
    // The scan found the code's texts at all.
    EXPECT_GT(seen, 20);
}

}  // namespace
