#pragma once
// Code signatures of program files. A file X is signed when X.p7s beside it is a CMS signature (DER) whose
// signer certificate is the very certificate that signed the publisher's reference file (the running
// client, by its own .p7s), and whose signed content is a statement that names the file, its SHA-256 digest
// and the version it belongs to:
//
//     Tervio signed file
//     name: Tervio-Client
//     sha256: <64 lower-case hex digits>
//     version: 1.0.0.0
//
// A file is accepted only under the name its statement gives, and only when its version is not older than
// that of the file it replaces (see Expectation::Replaces). Such a signature is what `openssl cms -sign
// -nodetach` makes of the statement, and `openssl cms -verify` shows the statement. Every error fails
// closed: the answer is then false.

#include <string>

namespace platform::codesign {

// The signature file that belongs to path: path + ".p7s".
std::string SignatureFileOf(const std::string& path);

// The first line of every statement.
inline constexpr const char* StatementHeading = "Tervio signed file";

// What a check of a file expects beyond the publisher's signature over its bytes.
struct Expectation {
    // The name the file is installed under; empty: the file name of the path checked.
    std::string Name = {};
    // Where the signature is; empty: SignatureFileOf(path).
    std::string SignatureFile = {};
    // The installed file that the checked one would replace. The checked file's version must not be older
    // than the version the publisher signed of it, nor of an installed file whose name differs in letter case
    // alone. An installed file that is gone counts by the signature it left; one that is there without a
    // signature with a version counts as the reference's version. Empty, or nothing installed: no rule.
    std::string Replaces = {};
    // A version the checked file must not be older than besides, such as the newest the caller has seen
    // signed for the name; empty: none.
    std::string AtLeast = {};
};

// Whether text is a version as statements give it: one to four dotted numbers.
bool IsVersion(const std::string& text);
// Negative when version a is older than version b, 0 when they are the same, positive when a is newer;
// missing parts count as 0.
int CompareVersions(const std::string& a, const std::string& b);

// True when path is signed by the certificate that signed referenceFile, for the name and against the
// installed file that expected gives. An unsigned reference file signs nothing: the answer is then false for
// every file. The reason of a false answer goes to *error; the version the file is signed as to *version.
bool IsSignedLike(const std::string& path, const std::string& referenceFile, const Expectation& expected,
                  std::string* error = nullptr, std::string* version = nullptr);
// The same for path under its own file name, replacing nothing.
bool IsSignedLike(const std::string& path, const std::string& referenceFile, std::string* error = nullptr);

}  // namespace platform::codesign
