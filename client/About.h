#pragma once
// What the about window shows of the running program: four values of its version block.

#include <string>

namespace client {

struct TAboutInfo {
    std::string CompanyName;
    std::string LegalCopyright;
    std::string ProductName;
    std::string FileVersion;
};

// The values from the string table that the block's first translation names (language and code page as
// four upper-case hexadecimal digits each). A file without a block, without a translation or without a
// value leaves that value empty.
TAboutInfo ReadAboutInfo(const std::string& programPath);

}  // namespace client
