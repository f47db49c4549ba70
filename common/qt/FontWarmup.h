#pragma once

#include <thread>

namespace tervio {

// Reads the font configuration on a thread of its own while the program connects to the display. Its first
// text needs that configuration, and reading it (dozens of XML files) is the largest single step between the
// start and the first window; done alongside, the window waits for it no more. The configuration is the
// process's one default, which the toolkit takes over once it is there. Joined when the object goes.
class FontWarmup {
public:
    FontWarmup();
    ~FontWarmup();
    FontWarmup(const FontWarmup&) = delete;
    FontWarmup& operator=(const FontWarmup&) = delete;

private:
    std::thread thread_;
};

}  // namespace tervio
