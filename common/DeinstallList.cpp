#include "common/DeinstallList.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

bool AddToDeinstallList(const std::string& listFile, const std::string& path) {
    if (path.empty() || platform::SameTextIgnoringCase(path, listFile)) return true;
    std::string bytes;
    // A list that cannot be looked at or read is not replaced by one that holds only this path.
    const platform::fs::FileState state = platform::fs::ExamineFile(listFile);
    if (state == platform::fs::FileState::Unknown) return false;
    if (state == platform::fs::FileState::Exists && !platform::fs::ReadFile(listFile, bytes)) return false;
    std::string list;
    for (const std::string& line : platform::SplitLines(bytes)) {
        if (platform::SameTextIgnoringCase(line, path)) return true;
        // Lines are written back with CR LF, whatever ended them before.
        list += line + "\r\n";
    }
    list += path + "\r\n";
    return platform::fs::WriteFileAtomic(listFile, list, true);
}
