/*
 * Fills the CryptoLibrary table by resolving each OpenSSL function by its exported name in the
 * opened library, and keeps one process-wide table. The soname comes from a SonameChoice that
 * tests can change through SetCryptoSoname until Crypto() takes it on first use. After that the
 * choice is fixed, and the same table is returned whether it loaded or not.
 */
#include "platform/CryptoLibrary.h"

namespace platform {

// Each member must be resolved here under its exact exported name; a member added to the header
// without a line here keeps its nullptr default.
CryptoLibrary::CryptoLibrary(std::string soname) : library_(std::move(soname)) {
    library_.Resolve(BIO_new_file, "BIO_new_file");
    library_.Resolve(BIO_free, "BIO_free");
    library_.Resolve(BIO_new, "BIO_new");
    library_.Resolve(BIO_s_mem, "BIO_s_mem");
    library_.Resolve(BIO_read, "BIO_read");
    library_.Resolve(d2i_CMS_ContentInfo, "d2i_CMS_ContentInfo");
    library_.Resolve(CMS_ContentInfo_free, "CMS_ContentInfo_free");
    library_.Resolve(CMS_get0_type, "CMS_get0_type");
    library_.Resolve(CMS_is_detached, "CMS_is_detached");
    library_.Resolve(CMS_get0_SignerInfos, "CMS_get0_SignerInfos");
    library_.Resolve(CMS_get0_signers, "CMS_get0_signers");
    library_.Resolve(CMS_verify, "CMS_verify");
    library_.Resolve(ERR_clear_error, "ERR_clear_error");
    library_.Resolve(ERR_peek_last_error, "ERR_peek_last_error");
    library_.Resolve(ERR_error_string_n, "ERR_error_string_n");
    library_.Resolve(OBJ_obj2nid, "OBJ_obj2nid");
    library_.Resolve(X509_cmp, "X509_cmp");
    library_.Resolve(EVP_sha256, "EVP_sha256");
    library_.Resolve(EVP_MD_CTX_new, "EVP_MD_CTX_new");
    library_.Resolve(EVP_MD_CTX_free, "EVP_MD_CTX_free");
    library_.Resolve(EVP_DigestInit_ex, "EVP_DigestInit_ex");
    library_.Resolve(EVP_DigestUpdate, "EVP_DigestUpdate");
    library_.Resolve(EVP_DigestFinal_ex, "EVP_DigestFinal_ex");
    library_.Resolve(OPENSSL_sk_new_null, "OPENSSL_sk_new_null");
    library_.Resolve(OPENSSL_sk_free, "OPENSSL_sk_free");
    library_.Resolve(OPENSSL_sk_num, "OPENSSL_sk_num");
    library_.Resolve(OPENSSL_sk_value, "OPENSSL_sk_value");
    library_.Resolve(OPENSSL_sk_push, "OPENSSL_sk_push");
}

namespace {

SonameChoice& Choice() {
    // A function-local static is built on first use, so SetCryptoSoname works even when it is
    // called during other static initialisation.
    static SonameChoice choice(CryptoLibrary::DefaultSoname);
    return choice;
}

}  // namespace

const CryptoLibrary& Crypto() {
    // Never destroyed: libcrypto stays loaded to the end, and a thread may still be checking at exit.
    static const CryptoLibrary* const crypto = new CryptoLibrary(Choice().Take());
    return *crypto;
}

bool SetCryptoSoname(std::string soname) { return Choice().Set(std::move(soname)); }

}  // namespace platform
