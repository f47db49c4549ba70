/*
 * Creates test signing keys and CMS signatures by running the openssl command line. A SigningKey
 * owns a self-signed certificate and key pair. It signs either a text statement that names a file,
 * its SHA-256 digest and a version, with the statement embedded in the .p7s, or the file's raw
 * bytes as a detached signature. TakenBeforeStatements checks that a .p7s has the detached form,
 * and SignByAll puts several signers on one statement. Any failing openssl run throws.
 */
#include "support/Signing.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/TempDir.h"

namespace testsupport {

namespace {

// Throws with the whole command line so a failing openssl call shows its arguments in the test
// output.
void Run(const std::vector<std::string>& argv) {
    if (RunProgram(argv) != 0) {
        std::string line;
        for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
        throw std::runtime_error("command failed: " + line);
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The SHA-256 digest of bytes in lower-case hex, as the openssl command computes it.
std::string Sha256Hex(const std::string& bytes) {
    TempDir scratch;
    scratch.write("in", bytes);
    Run({"openssl", "dgst", "-sha256", "-binary", "-out", scratch.file("out"), scratch.file("in")});
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    // Each digest byte becomes two hex digits: the high nibble first, then the low one, so 0x3f
    // gives "3f".
    for (const unsigned char c : scratch.read("out")) {
        hex += kHex[c >> 4];
        hex += kHex[c & 0xF];
    }
    return hex;
}

// Signs the text of a statement into file + ".p7s", the statement travelling inside the signature.
void SignStatement(const std::string& file, const std::string& text, const std::vector<std::string>& signers,
                   const std::vector<std::string>& extra) {
    TempDir scratch;
    scratch.write("statement", text);
    // With -nodetach the statement is embedded in the signature, and -binary keeps its line ends
    // unchanged.
    std::vector<std::string> argv = {"openssl", "cms", "-sign", "-binary", "-nodetach", "-outform", "DER",
                                     "-in", scratch.file("statement"), "-out", file + ".p7s"};
    argv.insert(argv.end(), signers.begin(), signers.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    Run(argv);
}

}  // namespace

// For example, name "a.dll" and version "1" give "Tervio signed file\nname: a.dll\nsha256: <64 hex
// digits>\nversion: 1\n".
std::string StatementText(const std::string& name, const std::string& bytes, const std::string& version) {
    return "Tervio signed file\nname: " + name + "\nsha256: " + Sha256Hex(bytes) + "\nversion: " + version + "\n";
}

SigningKey::SigningKey(const std::string& folder, const std::string& name, const std::string& subject,
                       long serial)
    : key_(folder + "/" + name + "-key.pem"), cert_(folder + "/" + name + "-cert.pem") {
    // Makes a self-signed P-256 certificate valid for 30 days with an unencrypted key. A serial of
    // 0 adds no -set_serial, so openssl picks the serial itself.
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
    SignAs(file, Statement{}, extra);
}

void SigningKey::SignAs(const std::string& file, const Statement& statement,
                        const std::vector<std::string>& extra) const {
    // An empty statement name falls back to the file's own name without its folder.
    const std::string name =
        statement.name.empty() ? std::filesystem::path(file).filename().string() : statement.name;
    SignText(file, StatementText(name, ReadFile(file), statement.version), extra);
}

void SigningKey::SignText(const std::string& file, const std::string& text,
                          const std::vector<std::string>& extra) const {
    SignStatement(file, text, {"-signer", cert_, "-inkey", key_}, extra);
}

void SigningKey::SignBytes(const std::string& file, const std::string& signature) const {
    // Without -nodetach the signature is detached and covers the file's bytes directly. An empty
    // signature path writes it next to the file as file + ".p7s".
    Run({"openssl", "cms", "-sign", "-binary", "-md", "sha256", "-outform", "DER", "-signer", cert_, "-inkey", key_,
         "-in", file, "-out", signature.empty() ? file + ".p7s" : signature});
}

bool TakenBeforeStatements(const std::string& file, const SigningKey& key) {
    TempDir scratch;
    // Detached: the signature holds no content of its own.
    if (RunProgram({"sh", "-c", "openssl cms -cmsout -print -inform DER -in \"$0\" > \"$1\"", file + ".p7s",
                    scratch.file("printed")}) != 0)
        return false;
    const std::string printed = scratch.read("printed");
    // An absent eContent means the content is not embedded, which is the SignBytes form and not
    // the statement form.
    if (printed.find("eContent: <ABSENT>") == std::string::npos) return false;
    std::size_t signers = 0;
    // Each signer in the printed structure has one signatureAlgorithm line, so counting those
    // lines counts the signers.
    for (std::size_t at = printed.find("signatureAlgorithm:"); at != std::string::npos;
         at = printed.find("signatureAlgorithm:", at + 1))
        ++signers;
    // Over the file's bytes, by that certificate and no other.
    return signers == 1 && RunProgram({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", file + ".p7s",
                                       "-content", file, "-noverify", "-nointern", "-certfile", key.CertFile(), "-out",
                                       scratch.file("content")}) == 0;
}

void SignByAll(const std::vector<const SigningKey*>& keys, const std::string& file) {
    std::vector<std::string> signers;
    // All keys sign the same statement, with the default Statement version, in a single openssl
    // run, giving one .p7s that carries several signers.
    for (const SigningKey* k : keys) signers.insert(signers.end(), {"-signer", k->CertFile(), "-inkey", k->KeyFile()});
    const std::string name = std::filesystem::path(file).filename().string();
    SignStatement(file, StatementText(name, ReadFile(file), Statement{}.version), signers, {});
}

}  // namespace testsupport
