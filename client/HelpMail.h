#pragma once
// The help mail: a help request to the hotline, handed to the user's own mail program with the scanner id in
// its subject, the problem line and the system report in its body as the settings say, and the support files
// and the report file attached.

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/MailClient.h"

namespace client {

class TClient;

// The report file written for the mail's attachment.
inline constexpr const char* SystemInformationFileName = "System_Information.txt";

// A help mail that cannot be handed over (no usable hotline address, no mail program, no report file).
class EHelpMailError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The scanner id for the mail: the stored id without its leading "0" characters.
std::string ScannerIDForMail(const std::string& StoredID);

class THelpMail {
public:
    explicit THelpMail(TClient& client) : client_(client) {}
    THelpMail(const THelpMail&) = delete;
    THelpMail& operator=(const THelpMail&) = delete;

    // The action "Mail an Hotline senden": writes the user settings, builds the mail and hands it over,
    // waiting until the mail program ends. Errors before the hand-over are thrown for the exception logger;
    // a failure the mail program reports goes to HelpMailError.
    void caSendHelpMailExecute();

    std::string GetScannerIDForMail() const;
    // Logs "Help Mail Error" with the text for the mail program's result code.
    void HelpMailError(int ErrorCode);

    // The mail as it is handed over; writes the report file when the settings ask for it as an attachment.
    platform::mail::Mail BuildMail();

private:
    std::vector<std::string> SupportFileNames() const;
    std::string AttachablePath(const std::string& name);
    std::string WriteSystemInformation();

    TClient& client_;
};

}  // namespace client
