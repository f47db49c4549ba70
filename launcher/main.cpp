/*
 * Waits first for any client handing over to end, then runs the launcher with that result.
 */
#include "launcher/LancherMain.h"
#include "launcher/WaitForClientExit.h"

int main(int argc, char* argv[]) {
    const launcher::TClientWait wait = launcher::WaitForClientExit();
    return RunLauncher(argc, argv, wait);
}
