#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/MailClient.h"
#include "support/TempDir.h"

using platform::mail::Mail;

namespace {

// Runs the mail program from a folder of the test's own, holding a script with the given body.
class MailProgram {
public:
    explicit MailProgram(const std::string& body) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        dir_.write("xdg-email", "#!/bin/sh\n" + body + "\n");
        ::chmod(dir_.file("xdg-email").c_str(), 0755);
        ::setenv("PATH", (dir_.path().string() + ":/usr/bin:/bin").c_str(), 1);
    }
    ~MailProgram() { ::setenv("PATH", old_.c_str(), 1); }

private:
    testsupport::TempDir dir_;
    std::string old_;
};

}  // namespace

TEST(MailClient, TextsGoOverInUtf8AndPathsAsTheyAre) {
    const Mail mail{"hotline@tervio.example", "Gr\xFC\xDF\x65", "Zeile 1\r\nZeile \x80", {"/a/\xC3\xA4.txt", "/b"}};
    EXPECT_EQ(platform::mail::MailArguments(mail),
              (std::vector<std::string>{"--utf8", "--subject", "Gr\xC3\xBC\xC3\x9F\x65", "--body",
                                        "Zeile 1\nZeile \xE2\x82\xAC", "--attach", "/a/\xC3\xA4.txt", "--attach",
                                        "/b", "hotline@tervio.example"}));
}

// xdg-email writes every LF of the body as CR LF into the mail link, so the body goes over with LF alone: the
// desktop's mail program, a stand-in that records the address it is given, sees each line break once.
TEST(MailClient, TheMailProgramGetsEachLineBreakOfTheBodyOnce) {
    testsupport::TempDir out;
    out.write("mailer", "#!/bin/sh\nprintf '%s' \"$1\" > '" + out.file("address") + "'\n");
    ::chmod(out.file("mailer").c_str(), 0755);
    const char* const oldMailer = std::getenv("MAILER");
    const std::string kept = oldMailer ? oldMailer : "";
    ::setenv("MAILER", out.file("mailer").c_str(), 1);
    const Mail mail{"hotline@tervio.example", "Betreff", "Eins\r\nZwei\r\n\r\nDrei\nVier", {}};
    const int code = platform::mail::SendMail(mail);
    if (oldMailer) ::setenv("MAILER", kept.c_str(), 1);
    else ::unsetenv("MAILER");
    ASSERT_EQ(code, 0);
    EXPECT_EQ(out.read("address"),
              "mailto:hotline@tervio.example?subject=Betreff&body=Eins%0D%0AZwei%0D%0A%0D%0ADrei%0D%0AVier");
}

TEST(MailClient, ReturnsTheMailProgramsResultAndWaitsForIt) {
    const Mail mail{"hotline@tervio.example", "Betreff", "", {}};
    {
        MailProgram program("exit 0");
        EXPECT_EQ(platform::mail::SendMail(mail), 0);
    }
    {
        MailProgram program("exit 2");
        EXPECT_EQ(platform::mail::SendMail(mail), 2);
    }
    {
        MailProgram program("kill -TERM $$");
        const int code = platform::mail::SendMail(mail);
        EXPECT_EQ(code, 128 + 15);
        EXPECT_EQ(platform::mail::ErrorText(code), "The mail program was ended by signal 15");
    }
}

TEST(MailClient, NoMailProgramIsAnError) {
    const std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    testsupport::TempDir empty;
    ::setenv("PATH", empty.path().c_str(), 1);
    EXPECT_THROW(platform::mail::SendMail(Mail{"a@b.example", "s", "", {}}), platform::mail::MailClientMissing);
    ::setenv("PATH", old.c_str(), 1);
}
