#include "platform/CodeSignature.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace platform::codesign {

namespace {

// A signature with its certificate is a few KiB; anything far larger is not one, and is not read whole.
constexpr std::uintmax_t kMaxSignatureSize = 1024 * 1024;

struct CmsFree {
    void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509StackFree {
    void operator()(STACK_OF(X509) * certs) const { sk_X509_free(certs); }
};
using Cms = std::unique_ptr<CMS_ContentInfo, CmsFree>;
using Bio = std::unique_ptr<BIO, BioFree>;
using X509Stack = std::unique_ptr<STACK_OF(X509), X509StackFree>;

// OpenSSL keeps its errors per thread; libcurl shares that queue, so every check leaves it empty.
struct ErrorQueueGuard {
    ErrorQueueGuard() { ERR_clear_error(); }
    ~ErrorQueueGuard() { ERR_clear_error(); }
};

std::string OpenSslReason() {
    const unsigned long code = ERR_peek_last_error();
    if (code == 0) return {};
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return std::string(" (") + text + ")";
}

bool IsRegularFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// A verified signature: the parsed CMS and its one signer certificate, which the CMS owns.
struct Signature {
    Cms cms;
    X509* signer = nullptr;
};

bool ReadSignature(const std::string& path, Cms& cms, std::string& error) {
    const std::string sigPath = SignatureFileOf(path);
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
    if (!in.read(der.data(), static_cast<std::streamsize>(der.size()))) {
        error = "cannot read the signature file " + sigPath;
        return false;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    cms.reset(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
    // Bytes after the DER structure would be ignored by the parser; a signature file holds nothing else.
    if (!cms || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size() ||
        OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        error = sigPath + " is not a CMS signature in DER form";
        return false;
    }
    if (CMS_is_detached(cms.get()) != 1) {
        error = sigPath + " is not a detached signature";
        return false;
    }
    const int signers = sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get()));
    if (signers != 1) {
        error = sigPath + " has " + std::to_string(signers < 0 ? 0 : signers) + " signers, not one";
        return false;
    }
    return true;
}

// Verifies path's signature over path's bytes, streamed from the file. With pinned set, a signer that
// names that certificate is checked against it rather than against a certificate the signature carries,
// so that a look-alike certificate in the signature cannot stand in for it. No chain is built: the
// certificate is trusted because it is the one that signed the reference, not because of who issued it.
bool VerifySignature(const std::string& path, X509* pinned, Signature& sig, std::string& error) {
    if (!IsRegularFile(path)) {
        error = "cannot read " + path;
        return false;
    }
    if (!ReadSignature(path, sig.cms, error)) return false;
    Bio content(BIO_new_file(path.c_str(), "rb"));
    if (!content) {
        error = "cannot read " + path;
        return false;
    }
    X509Stack certs(sk_X509_new_null());
    if (!certs || (pinned && !sk_X509_push(certs.get(), pinned))) {
        error = "out of memory while checking " + path;
        return false;
    }
    if (CMS_verify(sig.cms.get(), certs.get(), nullptr, content.get(), nullptr, CMS_BINARY | CMS_NOVERIFY) != 1) {
        error = SignatureFileOf(path) + " is not a valid signature over the bytes of " + path + OpenSslReason();
        return false;
    }
    X509Stack signers(CMS_get0_signers(sig.cms.get()));
    if (!signers || sk_X509_num(signers.get()) != 1) {
        error = SignatureFileOf(path) + " names no signer certificate";
        return false;
    }
    sig.signer = sk_X509_value(signers.get(), 0);
    return true;
}

bool CheckSignedLike(const std::string& path, const std::string& referenceFile, std::string& reason) {
    Signature reference;
    if (!VerifySignature(referenceFile, nullptr, reference, reason)) {
        reason = "the reference file " + referenceFile + " is not validly signed, so it signs nothing: " + reason;
        return false;
    }
    Signature file;
    if (!VerifySignature(path, reference.signer, file, reason)) return false;
    if (X509_cmp(file.signer, reference.signer) != 0) {
        reason = path + " is signed by another certificate than " + referenceFile;
        return false;
    }
    return true;
}

}  // namespace

std::string SignatureFileOf(const std::string& path) { return path + ".p7s"; }

bool IsSignedLike(const std::string& path, const std::string& referenceFile, std::string* error) {
    ErrorQueueGuard guard;
    std::string reason;
    const bool ok = CheckSignedLike(path, referenceFile, reason);
    if (error) *error = ok ? std::string() : reason;
    return ok;
}

}  // namespace platform::codesign
