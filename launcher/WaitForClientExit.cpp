#include "launcher/WaitForClientExit.h"

namespace launcher {

TClientWait WaitForClientExit(unsigned /*limitMs*/) {
    // No window bears the class "Tervio-ClientClass" on this platform: the window search ends at its first
    // look. The wait on the hand-over lock comes with the named locks of the client's start-up.
    return TClientWait::NotHandingOver;
}

}  // namespace launcher
