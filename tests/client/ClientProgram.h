#pragma once
// A client program folder on the disk, set up as an installation is: the shipped settings file names the
// panel server, the user settings file the scanner's port; and a client started in it as the main window's
// creation step starts one, without the window.

#include <fstream>
#include <string>

#include "client/Client.h"

namespace testsupport {

// Further lines of the shipped file's sections, each line ending in CR LF.
struct ExtraSettings {
    std::string Contact;
    std::string ProgramInit;
    std::string Appearance;
};

// Writes "Tervio-Client.dat" and "Tervio-Client.ini" into folder (with its trailing separator). The update
// check inside the run is off unless the extra appearance lines turn it on.
inline void WriteClientSettings(const std::string& folder, const std::string& server, const std::string& port,
                                const ExtraSettings& extra = {}) {
    std::ofstream dat(folder + "Tervio-Client.dat", std::ios::binary | std::ios::trunc);
    dat << "[CONTACT DALVEK]\r\nURL of the Dalvek Server=" << server << "\r\n" << extra.Contact
        << "[PROGRAM INIT]\r\n" << extra.ProgramInit
        << "[APPEARANCE]\r\nSearch Updates while sending barcodes=0\r\n" << extra.Appearance;
    std::ofstream ini(folder + "Tervio-Client.ini", std::ios::binary | std::ios::trunc);
    ini << "[SCANNER]\r\nScanner Port=" << port << "\r\n";
}

// Texts, settings and logs as at start; every window exists, so that the user's commands run.
inline void StartClient(client::TClient& client, client::ClientUi& ui) {
    client.SetUi(&ui);
    client.LoadStatusTexts();
    client.LoadSettings(true);
    client.InitLogFiles();
    client.SetWindowsReady();
}

}  // namespace testsupport
