#pragma once
// Signing keys for tests: a private key and a self-signed certificate made with the openssl command, and
// signatures made with them as the publisher makes them for its releases: a CMS signature (DER) over a
// statement of the file's name, SHA-256 digest and version, which it carries.

#include <string>
#include <vector>

namespace testsupport {

// What a signature states of its file besides the digest.
struct Statement {
    // The name the file is installed under; empty: the signed file's own name.
    std::string name;
    std::string version = "1.0.0.0";
};

// The statement text for a file's bytes: the form the publisher signs.
std::string StatementText(const std::string& name, const std::string& bytes, const std::string& version);

class SigningKey {
public:
    // Makes a fresh EC key and a self-signed certificate with the given subject in folder, as
    // <name>-key.pem and <name>-cert.pem. A serial of 0 lets openssl choose a random one. Throws
    // std::runtime_error when openssl fails.
    SigningKey(const std::string& folder, const std::string& name,
               const std::string& subject = "/CN=Tervio test publisher", long serial = 0);

    const std::string& KeyFile() const { return key_; }
    const std::string& CertFile() const { return cert_; }

    // Writes file + ".p7s": a signature of file's bytes, for its own name and version 1.0.0.0, that carries
    // this certificate. Extra arguments go to `openssl cms -sign` (e.g. "-nocerts", "-noattr").
    void Sign(const std::string& file, const std::vector<std::string>& extra = {}) const;
    // The same with what statement says.
    void SignAs(const std::string& file, const Statement& statement, const std::vector<std::string>& extra = {}) const;
    // Writes file + ".p7s": a signature that carries text as its statement, whatever it says.
    void SignText(const std::string& file, const std::string& text, const std::vector<std::string>& extra = {}) const;
    // Writes signature (by default file + ".p7s") in the form of installations signed before statements
    // existed: detached, over the file's bytes alone, naming no file and no version.
    void SignBytes(const std::string& file, const std::string& signature = {}) const;

private:
    std::string key_;
    std::string cert_;
};

// Writes file + ".p7s" signed by all the given keys at once: one signature with several signers.
void SignByAll(const std::vector<const SigningKey*>& keys, const std::string& file);

// Whether the programs of an installation signed before statements existed take file: its ".p7s" must be a
// detached signature over its bytes, with the certificate of key as its one signer.
bool TakenBeforeStatements(const std::string& file, const SigningKey& key);

}  // namespace testsupport
