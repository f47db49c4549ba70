#include "common/DeinstallList.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

bool AddToDeinstallList(const std::string& listFile, const std::string& path) {
    if (path.empty() || platform::SameTextIgnoringCase(path, listFile)) return true;
    std::string bytes;
    if (platform::fs::FileExists(listFile) && !platform::fs::ReadFile(listFile, bytes)) return false;
    std::string list;
    std::size_t start = 0;
    while (start < bytes.size()) {
        auto end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (platform::SameTextIgnoringCase(line, path)) return true;
        // Lines are written back with CR LF, whatever ended them before.
        list += line + "\r\n";
        start = end + 1;
    }
    list += path + "\r\n";
    return platform::fs::WriteFileAtomic(listFile, list, true);
}
