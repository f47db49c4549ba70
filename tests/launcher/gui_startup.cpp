#include "launcher/LancherMain.h"
#include "support/WindowCheck.h"

TEST(LauncherWindow, ShowsItsTitleAndCloses) {
    testsupport::ExpectWindowShowsAndCloses<TfqelLancher>("Tervio-Launcher");
}
