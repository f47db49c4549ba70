#include "client/ui/Hauptfenster.h"
#include "support/WindowCheck.h"

TEST(ClientWindow, ShowsItsTitleAndCloses) { testsupport::ExpectWindowShowsAndCloses<TfHauptfenster>("Tervio-Client"); }
