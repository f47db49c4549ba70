#pragma once
// libcrypto, opened when the process first checks a signature (see SharedLibrary.h for why). The
// signature check calls OpenSSL only through this table; OpenSSL's headers still give the types and
// constants. Their sk_X509_* and similar helpers are macros over the OPENSSL_sk_* functions below.

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/stack.h>
#include <openssl/x509.h>

#include <string>

#include "platform/SharedLibrary.h"

namespace platform {

class CryptoLibrary {
public:
    static constexpr const char* DefaultSoname = "libcrypto.so.3";

    // Opens soname and resolves every function below.
    explicit CryptoLibrary(std::string soname = DefaultSoname);

    // False when the library or one of its functions is missing; Error() then names it, and no function
    // may be called.
    bool Loaded() const { return library_.Loaded(); }
    const std::string& Error() const { return library_.Error(); }

    decltype(&::BIO_new_file) BIO_new_file = nullptr;
    decltype(&::BIO_free) BIO_free = nullptr;
    decltype(&::BIO_new) BIO_new = nullptr;
    decltype(&::BIO_s_mem) BIO_s_mem = nullptr;
    decltype(&::BIO_read) BIO_read = nullptr;
    decltype(&::d2i_CMS_ContentInfo) d2i_CMS_ContentInfo = nullptr;
    decltype(&::CMS_ContentInfo_free) CMS_ContentInfo_free = nullptr;
    decltype(&::CMS_get0_type) CMS_get0_type = nullptr;
    decltype(&::CMS_is_detached) CMS_is_detached = nullptr;
    decltype(&::CMS_get0_SignerInfos) CMS_get0_SignerInfos = nullptr;
    decltype(&::CMS_get0_signers) CMS_get0_signers = nullptr;
    decltype(&::CMS_verify) CMS_verify = nullptr;
    decltype(&::ERR_clear_error) ERR_clear_error = nullptr;
    decltype(&::ERR_peek_last_error) ERR_peek_last_error = nullptr;
    decltype(&::ERR_error_string_n) ERR_error_string_n = nullptr;
    decltype(&::OBJ_obj2nid) OBJ_obj2nid = nullptr;
    decltype(&::X509_cmp) X509_cmp = nullptr;
    decltype(&::EVP_sha256) EVP_sha256 = nullptr;
    decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new = nullptr;
    decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free = nullptr;
    decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex = nullptr;
    decltype(&::EVP_DigestUpdate) EVP_DigestUpdate = nullptr;
    decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex = nullptr;
    decltype(&::OPENSSL_sk_new_null) OPENSSL_sk_new_null = nullptr;
    decltype(&::OPENSSL_sk_free) OPENSSL_sk_free = nullptr;
    decltype(&::OPENSSL_sk_num) OPENSSL_sk_num = nullptr;
    decltype(&::OPENSSL_sk_value) OPENSSL_sk_value = nullptr;
    decltype(&::OPENSSL_sk_push) OPENSSL_sk_push = nullptr;

private:
    SharedLibrary library_;
};

// The process's libcrypto, opened by the first call from any thread; every later call returns the same
// table, loaded or not.
const CryptoLibrary& Crypto();
// For tests: the soname Crypto() opens. False when Crypto() has already been called.
bool SetCryptoSoname(std::string soname);

}  // namespace platform
