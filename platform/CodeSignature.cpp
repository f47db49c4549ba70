#include "platform/CodeSignature.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/CryptoLibrary.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace platform::codesign {

namespace {

// A signature with its certificate is a few KiB; anything far larger is not one, and is not read whole.
constexpr std::uintmax_t kMaxSignatureSize = 1024 * 1024;
// A statement is four short lines.
constexpr std::size_t kMaxStatementSize = 4096;

// The objects below exist only once libcrypto has loaded.
struct CmsFree {
    void operator()(CMS_ContentInfo* cms) const { Crypto().CMS_ContentInfo_free(cms); }
};
struct BioFree {
    void operator()(BIO* bio) const { Crypto().BIO_free(bio); }
};
struct X509StackFree {
    void operator()(STACK_OF(X509) * certs) const {
        Crypto().OPENSSL_sk_free(reinterpret_cast<OPENSSL_STACK*>(certs));
    }
};
struct DigestFree {
    void operator()(EVP_MD_CTX* ctx) const { Crypto().EVP_MD_CTX_free(ctx); }
};
using Cms = std::unique_ptr<CMS_ContentInfo, CmsFree>;
using Digest = std::unique_ptr<EVP_MD_CTX, DigestFree>;
using Bio = std::unique_ptr<BIO, BioFree>;
using X509Stack = std::unique_ptr<STACK_OF(X509), X509StackFree>;

// What OpenSSL's sk_X509_* and sk_CMS_SignerInfo_* macros do, through the table: a typed stack is the
// generic one under another name.
X509Stack NewX509Stack() {
    return X509Stack(reinterpret_cast<STACK_OF(X509)*>(Crypto().OPENSSL_sk_new_null()));
}
bool Push(STACK_OF(X509) * certs, X509* cert) {
    return Crypto().OPENSSL_sk_push(reinterpret_cast<OPENSSL_STACK*>(certs), cert) > 0;
}
int Count(const STACK_OF(X509) * certs) {
    return Crypto().OPENSSL_sk_num(reinterpret_cast<const OPENSSL_STACK*>(certs));
}
int Count(const STACK_OF(CMS_SignerInfo) * infos) {
    return Crypto().OPENSSL_sk_num(reinterpret_cast<const OPENSSL_STACK*>(infos));
}
X509* At(const STACK_OF(X509) * certs, int index) {
    return static_cast<X509*>(Crypto().OPENSSL_sk_value(reinterpret_cast<const OPENSSL_STACK*>(certs), index));
}

// OpenSSL keeps its errors per thread; libcurl shares that queue, so every check leaves it empty.
struct ErrorQueueGuard {
    ErrorQueueGuard() { Crypto().ERR_clear_error(); }
    ~ErrorQueueGuard() { Crypto().ERR_clear_error(); }
};

std::string OpenSslReason() {
    const unsigned long code = Crypto().ERR_peek_last_error();
    if (code == 0) return {};
    char text[256];
    Crypto().ERR_error_string_n(code, text, sizeof text);
    return std::string(" (") + text + ")";
}

bool IsRegularFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// What the publisher states of a file. Version holds the dotted numbers of VersionText.
struct Statement {
    std::string Name;
    std::string Sha256;
    std::string VersionText;
    std::vector<unsigned long> Version;
};

// A verified signature: the parsed CMS, its one signer certificate, which the CMS owns, and its statement.
// A signature made the old way, over the file's bytes alone, has none.
struct Signature {
    Cms cms;
    X509* signer = nullptr;
    bool hasStatement = false;
    Statement statement;
};

bool TakeField(const std::string& line, const std::string& key, std::string& value) {
    const std::string prefix = key + ": ";
    if (line.compare(0, prefix.size(), prefix) != 0 || line.size() == prefix.size()) return false;
    value = line.substr(prefix.size());
    return true;
}

bool ParseVersion(const std::string& text, std::vector<unsigned long>& version) {
    version.clear();
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos) return false;
        version.push_back(std::stoul(part));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return version.size() <= 4;
}

// Negative when a is older than b; missing parts count as 0.
int CompareVersions(std::vector<unsigned long> a, std::vector<unsigned long> b) {
    const std::size_t n = std::max(a.size(), b.size());
    a.resize(n, 0);
    b.resize(n, 0);
    return a < b ? -1 : (a == b ? 0 : 1);
}

bool ParseStatement(const std::string& text, Statement& statement) {
    if (text.empty() || text.back() != '\n') return false;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines.size() == 4 && lines[0] == StatementHeading && TakeField(lines[1], "name", statement.Name) &&
           TakeField(lines[2], "sha256", statement.Sha256) && statement.Sha256.size() == 64 &&
           statement.Sha256.find_first_not_of("0123456789abcdef") == std::string::npos &&
           TakeField(lines[3], "version", statement.VersionText) &&
           ParseVersion(statement.VersionText, statement.Version);
}

// True, with error set to what, when the file layer's fault injector fails a read of path: the reads here
// are made outside it, and must fail as its own do.
bool ReadFailed(const std::string& path, const std::string& what, std::string& error) {
    std::string why;
    if (!fs::FaultInjected(fs::FileOp::Read, path, &why)) return false;
    error = what + " (" + why + ")";
    return true;
}

// The SHA-256 digest of the file at path in lower-case hex; false, with the reason, when it cannot be read.
bool Sha256Of(const std::string& path, std::string& hex, std::string& error) {
    error = "cannot read " + path;
    if (ReadFailed(path, error, error)) return false;
    const CryptoLibrary& crypto = Crypto();
    std::ifstream in(path, std::ios::binary);
    Digest ctx(crypto.EVP_MD_CTX_new());
    if (!in || !ctx || crypto.EVP_DigestInit_ex(ctx.get(), crypto.EVP_sha256(), nullptr) != 1) return false;
    std::vector<char> chunk(64 * 1024);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got > 0 && crypto.EVP_DigestUpdate(ctx.get(), chunk.data(), got) != 1) return false;
    }
    if (in.bad()) return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (crypto.EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return false;
    static constexpr char kHex[] = "0123456789abcdef";
    hex.clear();
    for (unsigned int i = 0; i < size; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    error.clear();
    return true;
}

bool ReadSignature(const std::string& sigPath, Cms& cms, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::exists(sigPath, ec)) {
        error = "no signature file " + sigPath;
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(sigPath, ec);
    if (ec || !IsRegularFile(sigPath)) {
        error = "cannot read the signature file " + sigPath;
        return false;
    }
    if (size > kMaxSignatureSize) {
        error = sigPath + " is too large to be a signature";
        return false;
    }
    std::string der(static_cast<std::size_t>(size), '\0');
    std::ifstream in(sigPath, std::ios::binary);
    const std::string unread = "cannot read the signature file " + sigPath;
    if (ReadFailed(sigPath, unread, error)) return false;
    if (!in.read(der.data(), static_cast<std::streamsize>(der.size()))) {
        error = unread;
        return false;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    const CryptoLibrary& crypto = Crypto();
    cms.reset(crypto.d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
    // Bytes after the DER structure would be ignored by the parser; a signature file holds nothing else.
    if (!cms || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size() ||
        crypto.OBJ_obj2nid(crypto.CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        error = sigPath + " is not a CMS signature in DER form";
        return false;
    }
    const int signers = Count(crypto.CMS_get0_SignerInfos(cms.get()));
    if (signers != 1) {
        error = sigPath + " has " + std::to_string(signers < 0 ? 0 : signers) + " signers, not one";
        return false;
    }
    return true;
}

// Verifies the signature in sigPath over path: a statement whose digest is that of path's bytes, or, made
// the old way, path's bytes themselves. With pinned set, a signer that names that certificate is checked
// against it rather than against a certificate the signature carries, so that a look-alike certificate in
// the signature cannot stand in for it. No chain is built: the certificate is trusted because it is the one
// that signed the reference, not because of who issued it. Without withFile, only the statement is verified,
// not that path has its digest: for a file that is gone while its signature is still there, and where only
// what the publisher signed counts, not what lies there now.
bool VerifySignature(const std::string& path, const std::string& sigPath, X509* pinned, Signature& sig,
                     std::string& error, bool withFile = true) {
    if (withFile && !IsRegularFile(path)) {
        error = "cannot read " + path;
        return false;
    }
    if (!ReadSignature(sigPath, sig.cms, error)) return false;
    const CryptoLibrary& crypto = Crypto();
    X509Stack certs = NewX509Stack();
    if (!certs || (pinned && !Push(certs.get(), pinned))) {
        error = "out of memory while checking " + path;
        return false;
    }
    const std::string invalid = sigPath + " is not a valid signature over the bytes of " + path;
    sig.hasStatement = crypto.CMS_is_detached(sig.cms.get()) != 1;
    if (sig.hasStatement) {
        Bio statement(crypto.BIO_new(crypto.BIO_s_mem()));
        if (!statement) {
            error = "out of memory while checking " + path;
            return false;
        }
        if (crypto.CMS_verify(sig.cms.get(), certs.get(), nullptr, nullptr, statement.get(),
                              CMS_BINARY | CMS_NOVERIFY) != 1) {
            error = sigPath + " is not a valid signature" + OpenSslReason();
            return false;
        }
        std::string text(kMaxStatementSize + 1, '\0');
        const int got = crypto.BIO_read(statement.get(), text.data(), static_cast<int>(text.size()));
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        if (text.size() > kMaxStatementSize || !ParseStatement(text, sig.statement)) {
            error = sigPath + " signs no statement of a file's name, digest and version";
            return false;
        }
        std::string digest;
        if (withFile && !Sha256Of(path, digest, error)) return false;
        if (withFile && digest != sig.statement.Sha256) {
            error = invalid + " (its digest differs)";
            return false;
        }
    } else if (!withFile) {
        error = sigPath + " signs the bytes alone and names no file";
        return false;
    } else {
        error = "cannot read " + path;
        if (ReadFailed(path, error, error)) return false;
        Bio content(crypto.BIO_new_file(path.c_str(), "rb"));
        if (!content) return false;
        if (crypto.CMS_verify(sig.cms.get(), certs.get(), nullptr, content.get(), nullptr,
                              CMS_BINARY | CMS_NOVERIFY) != 1) {
            error = invalid + OpenSslReason();
            return false;
        }
    }
    X509Stack signers(crypto.CMS_get0_signers(sig.cms.get()));
    if (!signers || Count(signers.get()) != 1) {
        error = sigPath + " names no signer certificate";
        return false;
    }
    sig.signer = At(signers.get(), 0);
    return true;
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The least version a file may have, and what gives it, for the reason of a refusal.
struct Floor {
    std::vector<unsigned long> Version;
    std::string Text;
    std::string Source;

    bool Empty() const { return Text.empty(); }
    void Raise(const std::vector<unsigned long>& version, const std::string& text, const std::string& source) {
        if (Empty() || CompareVersions(version, Version) > 0) {
            Version = version;
            Text = text;
            Source = source;
        }
    }
};

bool EndsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// The names of the installed files that a file at path would replace or stand beside: its own, and those
// that differ from it in letter case alone, which a look-up that ignores case (the loader plug-in's) may
// find first. A signature stands for its file, which may be gone. False when the folder cannot be read.
bool InstalledNamesLike(const std::string& path, std::vector<std::string>& names, std::string& error) {
    const std::filesystem::path target(path);
    const std::string name = target.filename().string();
    names = {name};
    std::error_code ec;
    std::filesystem::directory_iterator it(target.parent_path(), ec);
    for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::string other = it->path().filename().string();
        if (EndsWith(other, ".p7s")) other.resize(other.size() - 4);
        if (platform::SameTextIgnoringCase(other, name) && std::find(names.begin(), names.end(), other) == names.end())
            names.push_back(other);
    }
    if (ec && ec != std::errc::no_such_file_or_directory) {
        error = "cannot list " + target.parent_path().string() + ": " + ec.message();
        return false;
    }
    return true;
}

// Raises floor to the newest version that the reference's signer signed of the installed files that a file at
// replaces would replace or stand beside. A file that is there without such a signature over its bytes
// (shipped without one, changed since, or signed before statements existed) sets unversioned. A file that is
// gone is known by the statement its signature still makes for its name. False, with the reason, when what is
// installed cannot be told: a rule that cannot look must not let an older file through.
bool RaiseToInstalled(const std::string& replaces, const Signature& reference, const std::string& referenceFile,
                      Floor& floor, bool& unversioned, std::string& error) {
    X509* signer = reference.signer;
    const std::filesystem::path folder = std::filesystem::path(replaces).parent_path();
    std::vector<std::string> names;
    if (!InstalledNamesLike(replaces, names, error)) return false;
    for (const std::string& name : names) {
        const std::string path = (folder / name).string();
        const std::string sigPath = SignatureFileOf(path);
        // Something else in the name's place (a folder, say), or a look that fails, tells nothing.
        const fs::FileState file = fs::ExamineFile(path, &error);
        const fs::FileState signature = fs::ExamineFile(sigPath, &error);
        if (file == fs::FileState::Unknown || signature == fs::FileState::Unknown) return false;
        if (signature == fs::FileState::Absent) {
            if (file == fs::FileState::Exists) unversioned = true;
            continue;
        }
        const bool present = file == fs::FileState::Exists;
        // The reference was found to match its signature when the check began: it is not read again.
        if (present &&
            std::filesystem::path(path).lexically_normal() == std::filesystem::path(referenceFile).lexically_normal()) {
            if (reference.hasStatement) {
                floor.Raise(reference.statement.Version, reference.statement.VersionText, "the installed " + path);
            } else {
                unversioned = true;
            }
            continue;
        }
        Signature sig;
        std::string ignored;
        const bool versioned = VerifySignature(path, sigPath, signer, sig, ignored, present) &&
                               Crypto().X509_cmp(sig.signer, signer) == 0 && sig.hasStatement &&
                               (present || sig.statement.Name == name);
        if (versioned) {
            floor.Raise(sig.statement.Version, sig.statement.VersionText, "the installed " + path);
        } else {
            // There without a version, or gone with a signature that states none of the publisher's for its
            // name (one made before statements existed, say): it came with a release no newer than the
            // installation's.
            unversioned = true;
        }
    }
    return true;
}

}  // namespace

// What is known of a reference file. Each look is made once: a check of many files reads the reference once.
struct Publisher::State {
    State(std::string path, std::string companionPath) : file(std::move(path)), companion(std::move(companionPath)) {}
    std::string file;
    std::string companion;
    // Its signature over the statement alone, and over the reference's bytes: unset until first asked.
    std::optional<bool> named, verified;
    std::string namedError, verifiedError;
    Signature byStatement, byBytes;
    // What the companion's signature states, by the certificate of byBytes: unset until first asked.
    std::optional<bool> companionRead;
    std::string companionError;
    Signature companionSignature;
};

Publisher::Publisher(std::string referenceFile, std::string companionFile)
    : state_(std::make_shared<State>(std::move(referenceFile), std::move(companionFile))) {}

const std::string& Publisher::ReferenceFile() const { return state_->file; }

namespace {

// One look at the reference, made on the first question and kept: its signature over the statement alone, or
// over its bytes too. Without the library nothing can be shown to be signed.
bool LookOnce(const std::string& file, bool withFile, std::optional<bool>& answer, std::string& reason,
              Signature& sig, std::string* error) {
    if (!answer) {
        if (!Crypto().Loaded()) {
            answer = false;
            reason = "signatures cannot be checked: " + Crypto().Error();
        } else {
            ErrorQueueGuard guard;
            answer = VerifySignature(file, SignatureFileOf(file), nullptr, sig, reason, withFile);
        }
    }
    if (error) *error = *answer ? std::string() : reason;
    return *answer;
}

}  // namespace

bool Publisher::Named(std::string* error) const {
    State& s = *state_;
    return LookOnce(s.file, false, s.named, s.namedError, s.byStatement, error);
}

bool Publisher::Verified(std::string* error) const {
    State& s = *state_;
    return LookOnce(s.file, true, s.verified, s.verifiedError, s.byBytes, error);
}

namespace {

// Whether a verified signature of path, in sigPath, is the statement of the reference's signer for name.
bool StatesFor(const Signature& sig, X509* signer, const std::string& name, const std::string& path,
               const std::string& sigPath, const std::string& referenceFile, std::string& reason) {
    if (Crypto().X509_cmp(sig.signer, signer) != 0) {
        reason = path + " is signed by another certificate than " + referenceFile;
        return false;
    }
    if (!sig.hasStatement) {
        reason = sigPath + " signs the bytes alone and names no file";
        return false;
    }
    if (sig.statement.Name != name) {
        reason = sigPath + " was made for the file name \"" + sig.statement.Name + "\", not for \"" + name + "\"";
        return false;
    }
    return true;
}

// The statement that tells the version of the installation's release, and the file it belongs to; none
// where nothing tells it.
struct Release {
    const Statement* statement = nullptr;
    std::string file;
};
// Finds the release on the first call that needs it; false, with the reason, when it cannot be told.
using ReleaseLookup = std::function<bool(Release&, std::string&)>;

// What the companion of a reference signed the old way states, looked at once: true with a statement in sig,
// or without one where the companion has no signature or one over its bytes alone (an installation from
// before statements, which knows no versions). False where its signature is there but cannot be read or is
// no statement of signer's for the companion's name: a version that cannot be told lets no older file through.
bool LookAtCompanion(const std::string& companion, X509* signer, const std::string& referenceFile,
                     std::optional<bool>& answer, std::string& reason, Signature& sig) {
    if (answer) return *answer;
    const std::string sigPath = SignatureFileOf(companion);
    Cms cms;
    switch (fs::ExamineFile(sigPath, &reason)) {
        case fs::FileState::Absent:
            answer = true;
            break;
        case fs::FileState::Unknown:
            answer = false;
            break;
        default:
            if (!ReadSignature(sigPath, cms, reason)) {
                answer = false;
            } else if (Crypto().CMS_is_detached(cms.get()) == 1) {
                answer = true;
            } else {
                answer = VerifySignature(companion, sigPath, signer, sig, reason, false) &&
                         StatesFor(sig, signer, FileNameOf(companion), companion, sigPath, referenceFile, reason);
            }
    }
    if (*answer) reason.clear();
    return *answer;
}

// The reference only names the publisher: any valid signature of its bytes does, also one made the old way,
// so that an installation signed before statements existed still takes its updates.
bool CheckSignedLike(const std::string& path, const Signature& reference, const std::string& referenceFile,
                     const ReleaseLookup& release, const Expectation& expected, std::string& reason,
                     std::string* version) {
    const std::string sigPath = expected.SignatureFile.empty() ? SignatureFileOf(path) : expected.SignatureFile;
    const std::string name = expected.Name.empty() ? FileNameOf(path) : expected.Name;
    Signature file;
    if (!VerifySignature(path, sigPath, reference.signer, file, reason) ||
        !StatesFor(file, reference.signer, name, path, sigPath, referenceFile, reason))
        return false;
    // The file must reach the highest of every version that holds for its name.
    Floor floor;
    if (!expected.Replaces.empty()) {
        bool unversioned = false;
        std::string why;
        if (!RaiseToInstalled(expected.Replaces, reference, referenceFile, floor, unversioned, why)) {
            reason = "the version of what " + path + " would replace cannot be told: " + why;
            return false;
        }
        // What is installed without a version came with a release no newer than the running one: the
        // release's version is the least that may replace it, whatever else is installed beside it.
        Release running;
        if (unversioned && !release(running, why)) {
            reason = "the version of the installation that " + path + " would join cannot be told: " + why;
            return false;
        }
        if (running.statement) {
            floor.Raise(running.statement->Version, running.statement->VersionText,
                        "the reference file " + running.file);
        }
    }
    std::vector<unsigned long> atLeast;
    if (ParseVersion(expected.AtLeast, atLeast))
        floor.Raise(atLeast, expected.AtLeast, "what was signed for \"" + name + "\" before");
    if (!floor.Empty() && CompareVersions(file.statement.Version, floor.Version) < 0) {
        reason = path + " is signed as version " + file.statement.VersionText + ", older than version " + floor.Text +
                 " of " + floor.Source;
        return false;
    }
    if (version) *version = file.statement.VersionText;
    return true;
}

}  // namespace

std::string SignatureFileOf(const std::string& path) { return path + ".p7s"; }

bool IsVersion(const std::string& text) {
    std::vector<unsigned long> ignored;
    return ParseVersion(text, ignored);
}

int CompareVersions(const std::string& a, const std::string& b) {
    std::vector<unsigned long> first, second;
    ParseVersion(a, first);
    ParseVersion(b, second);
    return CompareVersions(first, second);
}

bool IsSignedLike(const std::string& path, const Publisher& publisher, const Expectation& expected,
                  std::string* error, std::string* version) {
    std::string reason;
    if (!publisher.Verified(&reason)) {
        if (error) {
            *error = "the reference file " + publisher.ReferenceFile() +
                     " is not validly signed, so it signs nothing: " + reason;
        }
        return false;
    }
    ErrorQueueGuard guard;
    Publisher::State& s = *publisher.state_;
    // The reference's own statement tells the release; one signed the old way leaves it to its companion.
    const ReleaseLookup release = [&s](Release& found, std::string& why) {
        if (s.byBytes.hasStatement) {
            found = {&s.byBytes.statement, s.file};
            return true;
        }
        if (s.companion.empty()) return true;
        if (!LookAtCompanion(s.companion, s.byBytes.signer, s.file, s.companionRead, s.companionError,
                             s.companionSignature)) {
            why = s.companionError;
            return false;
        }
        if (s.companionSignature.hasStatement) found = {&s.companionSignature.statement, s.companion};
        return true;
    };
    const bool ok = CheckSignedLike(path, s.byBytes, s.file, release, expected, reason, version);
    if (error) *error = ok ? std::string() : reason;
    return ok;
}

bool IsSignedLike(const std::string& path, const std::string& referenceFile, const Expectation& expected,
                  std::string* error, std::string* version) {
    return IsSignedLike(path, Publisher(referenceFile), expected, error, version);
}

bool IsSignedLike(const std::string& path, const std::string& referenceFile, std::string* error) {
    return IsSignedLike(path, referenceFile, Expectation{}, error);
}

std::string SignedVersionOf(const std::string& path, const Publisher& publisher, std::string* error) {
    std::string reason;
    // A reference signed over its statement names the publisher without its bytes; one signed the old way
    // only together with them.
    const Signature* reference = publisher.Named(&reason)      ? &publisher.state_->byStatement
                                 : publisher.Verified(&reason) ? &publisher.state_->byBytes
                                                               : nullptr;
    if (!reference) {
        if (error) *error = "the reference file " + publisher.ReferenceFile() + " names no publisher: " + reason;
        return {};
    }
    ErrorQueueGuard guard;
    Signature sig;
    const std::string sigPath = SignatureFileOf(path);
    const bool states = VerifySignature(path, sigPath, reference->signer, sig, reason, false) &&
                        StatesFor(sig, reference->signer, FileNameOf(path), path, sigPath,
                                  publisher.ReferenceFile(), reason);
    if (error) *error = states ? std::string() : reason;
    return states ? sig.statement.VersionText : std::string();
}

}  // namespace platform::codesign
