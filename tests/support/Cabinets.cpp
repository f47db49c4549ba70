/*
 * Builds a cabinet by running gcab on scratch copies of the members, then rewrites the names gcab
 * would not store as given. Each such member is first written under a same-length name made only
 * of letters and digits. Once gcab has finished, that name is found in the output bytes and
 * overwritten with the real one.
 */
#include "support/Cabinets.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "support/TempDir.h"

namespace testsupport {

namespace {

// A name gcab keeps unchanged, of the same length as name.
std::string StandIn(const std::string& name, std::size_t index) {
    std::string s = name;
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = 'Z';
    if (!s.empty()) s[0] = static_cast<char>('a' + index % 26);
    return s;
}

}  // namespace

bool MakeCabinet(const std::string& path, const std::vector<CabMember>& members, bool zip) {
    TempDir scratch;
    std::vector<std::string> argv{"gcab", "-c", "-n"};
    if (zip) argv.push_back("-z");
    argv.push_back(path);
    std::vector<std::pair<std::string, std::string>> patches;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const CabMember& m = members[i];
        const std::string stored = StandIn(m.Name, i);
        if (stored != m.Name) patches.emplace_back(stored, m.Name);
        scratch.write(stored, m.Bytes);
        argv.push_back(scratch.file(stored));
    }
    if (RunProgram(argv) != 0) return false;
    if (patches.empty()) return true;

    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string bytes = s.str();
    in.close();
    for (const auto& [from, to] : patches) {
        // Matching the trailing NUL means only a whole stored name is found, not one that is
        // merely a prefix of a longer name.
        const std::size_t at = bytes.find(from + '\0');
        if (at == std::string::npos) return false;
        // The replacement has the same length, so every offset in the cabinet stays where gcab put
        // it.
        bytes.replace(at, from.size(), to);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace testsupport
