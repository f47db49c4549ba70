#pragma once
// Handing a prepared mail to the user's own mail program, which shows it for editing and sending. On Linux
// this is xdg-email, started by absolute path with an argument vector (never through a shell) and waited for.

#include <stdexcept>
#include <string>
#include <vector>

namespace platform::mail {

struct Mail {
    // Texts are Windows-1252.
    std::string Recipient;
    std::string Subject;
    std::string Body;
    // Full paths, in order.
    std::vector<std::string> Attachments;
};

// No mail program to hand the mail to; nothing was handed over.
class MailClientMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The mail program's arguments: "--utf8", "--subject" and the subject, "--body" and the body when the body
// is not empty, "--attach" and the path for each attachment, then the recipient; texts in UTF-8, the body's
// line breaks as LF.
std::vector<std::string> MailArguments(const Mail& mail);

// Hands the mail over and waits until the mail program ends, letting pending window messages run meanwhile.
// Returns its result code: 0 for success, the program's exit status otherwise (128 + the signal number when a
// signal ended it). MailClientMissing when no mail program is found or it cannot be started.
int SendMail(const Mail& mail);

// The error text for a result code of SendMail.
std::string ErrorText(int code);

}  // namespace platform::mail
