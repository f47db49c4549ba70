#include "support/Signing.h"

#include <stdexcept>

#include "support/TempDir.h"

namespace testsupport {

namespace {

void Run(const std::vector<std::string>& argv) {
    if (RunProgram(argv) != 0) {
        std::string line;
        for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
        throw std::runtime_error("command failed: " + line);
    }
}

std::vector<std::string> SignCommand(const std::string& file) {
    return {"openssl", "cms", "-sign", "-binary", "-outform", "DER", "-in", file, "-out", file + ".p7s"};
}

}  // namespace

SigningKey::SigningKey(const std::string& folder, const std::string& name, const std::string& subject,
                       long serial)
    : key_(folder + "/" + name + "-key.pem"), cert_(folder + "/" + name + "-cert.pem") {
    std::vector<std::string> argv = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                     "ec_paramgen_curve:P-256", "-nodes", "-days", "30", "-subj", subject,
                                     "-keyout", key_, "-out", cert_};
    if (serial != 0) {
        argv.push_back("-set_serial");
        argv.push_back(std::to_string(serial));
    }
    Run(argv);
}

void SigningKey::Sign(const std::string& file, const std::vector<std::string>& extra) const {
    std::vector<std::string> argv = SignCommand(file);
    argv.insert(argv.end(), {"-signer", cert_, "-inkey", key_});
    argv.insert(argv.end(), extra.begin(), extra.end());
    Run(argv);
}

void SignByAll(const std::vector<const SigningKey*>& keys, const std::string& file) {
    std::vector<std::string> argv = SignCommand(file);
    for (const SigningKey* k : keys) argv.insert(argv.end(), {"-signer", k->CertFile(), "-inkey", k->KeyFile()});
    Run(argv);
}

}  // namespace testsupport
