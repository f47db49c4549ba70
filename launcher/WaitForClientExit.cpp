#include "launcher/WaitForClientExit.h"

#include "platform/NamedMutex.h"

namespace launcher {

TClientWait WaitForClientExit(unsigned limitMs) {
    // No window bears the class "Tervio-ClientClass" on this platform: the search for client windows to
    // close ends at its first look, and only the lock below is waited on.
    platform::NamedMutex ending;
    switch (ending.OpenAndWait(ClientEndingMutexName, limitMs)) {
        case platform::NamedMutex::WaitResult::Acquired:
            ending.Close();
            return TClientWait::Ended;
        case platform::NamedMutex::WaitResult::TimedOut:
            return TClientWait::TimedOut;
        case platform::NamedMutex::WaitResult::Failed:
            return TClientWait::Failed;
        case platform::NamedMutex::WaitResult::NotFound:
            break;
    }
    return TClientWait::NotHandingOver;
}

}  // namespace launcher
