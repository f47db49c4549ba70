#include "platform/MailClient.h"

#include "platform/Shell.h"
#include "platform/Text.h"

namespace platform::mail {

namespace {

constexpr const char* MailProgram = "xdg-email";

// xdg-email writes each LF of the body into the mail link as CR LF; a body that kept its CR LF would reach
// the mail program with CR CR LF.
std::string WithLfLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

}  // namespace

std::vector<std::string> MailArguments(const Mail& mail) {
    std::vector<std::string> args{"--utf8", "--subject", AnsiToUtf8(mail.Subject)};
    // The mail program refuses an empty body argument; no body is the empty body.
    if (!mail.Body.empty()) {
        args.push_back("--body");
        args.push_back(AnsiToUtf8(WithLfLineBreaks(mail.Body)));
    }
    for (const std::string& path : mail.Attachments) {
        args.push_back("--attach");
        args.push_back(path);
    }
    args.push_back(AnsiToUtf8(mail.Recipient));
    return args;
}

int SendMail(const Mail& mail) {
    const std::string program = FindProgram(MailProgram);
    if (program.empty()) throw MailClientMissing(std::string("No mail program found (") + MailProgram + ")");
    std::string error;
    const int code = RunAndWait(program, MailArguments(mail), &error);
    if (code < 0) throw MailClientMissing(error);
    return code;
}

std::string ErrorText(int code) {
    switch (code) {
        case 0: return "The operation completed successfully";
        case 1: return "The mail program was called with wrong arguments";
        case 2: return "One of the files to attach does not exist";
        case 3: return "No mail program is set up";
        case 4: return "The mail program failed or the mail was not sent";
        case 5: return "One of the files to attach cannot be read";
        default: break;
    }
    if (code > 128 && code < 256) return "The mail program was ended by signal " + std::to_string(code - 128);
    return "The mail program ended with code " + std::to_string(code);
}

}  // namespace platform::mail
