#pragma once
// The boxes and the file dialog of the client's windows.

#include <QString>
#include <string>

#include "client/ClientUi.h"

class QWidget;

namespace clientui {

// A box of the given kind, modal and centred on owner. The client's own boxes give their buttons the
// translations of "OK", "Ja" and "Nein"; the standard boxes keep the toolkit's buttons. An empty title is the
// kind's standard title.
client::BoxResult ShowBox(QWidget* owner, const client::BoxRequest& box);

// The open-file dialog; filter is "description|pattern|..." pairs. True with the chosen file.
bool ChooseFile(QWidget* owner, const std::string& title, const std::string& filter, std::string& fileName);

// The toolkit's form of a "description|pattern|..." filter. "*.*" means every file, as it does where the
// filters come from, also for names without a dot.
QString FileDialogFilter(const std::string& filter);
// The entry of such a filter that the dialog opens on: the one that shows every file (empty when none does,
// and the dialog opens on the first).
QString FileDialogInitialFilter(const std::string& filter);

}  // namespace clientui
