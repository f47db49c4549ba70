#pragma once
// Signing keys for tests: a private key and a self-signed certificate made with the openssl command, and
// detached CMS signatures (DER) made with them, as the publisher makes them for its releases.

#include <string>
#include <vector>

namespace testsupport {

class SigningKey {
public:
    // Makes a fresh EC key and a self-signed certificate with the given subject in folder, as
    // <name>-key.pem and <name>-cert.pem. A serial of 0 lets openssl choose a random one. Throws
    // std::runtime_error when openssl fails.
    SigningKey(const std::string& folder, const std::string& name,
               const std::string& subject = "/CN=Tervio test publisher", long serial = 0);

    const std::string& KeyFile() const { return key_; }
    const std::string& CertFile() const { return cert_; }

    // Writes file + ".p7s": a detached signature over file's bytes that carries this certificate.
    // Extra arguments go to `openssl cms -sign` (e.g. "-nocerts", "-nodetach", "-noattr").
    void Sign(const std::string& file, const std::vector<std::string>& extra = {}) const;

private:
    std::string key_;
    std::string cert_;
};

// Writes file + ".p7s" signed by all the given keys at once: one signature with several signers.
void SignByAll(const std::vector<const SigningKey*>& keys, const std::string& file);

}  // namespace testsupport
