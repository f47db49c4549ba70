#include "common/qt/FontWarmup.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

namespace tervio {

FontWarmup::FontWarmup() {
    try {
        // FcInit loads the default configuration once per process; a second caller (the toolkit, if it comes
        // first) finds it loaded or loads its own and keeps whichever was set first.
        thread_ = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread: the toolkit reads the configuration itself when it first needs it, as without this.
    }
}

FontWarmup::~FontWarmup() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace tervio
