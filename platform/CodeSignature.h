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

#include <memory>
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

// The publisher as a reference file shows it: the one certificate that signed the reference. Each look at the
// reference is made once, on the first question, and copies share what was learnt, so that checks of many
// files read the reference once, and a start that checks nothing reads it not at all.
class Publisher {
public:
    // companionFile is a program the same publisher ships beside the reference (the launcher beside the
    // client). Where the reference's own signature states no version (one made over its bytes alone, before
    // statements existed), the companion's statement for its own name, by the reference's certificate, tells
    // the version that files installed without one are held to. Its signature alone is read, and only then.
    explicit Publisher(std::string referenceFile, std::string companionFile = {});
    const std::string& ReferenceFile() const;
    // Whether the reference matches its signature: only then does its certificate sign files to install. Its
    // bytes are read on the first call.
    bool Verified(std::string* error = nullptr) const;
    // Whether the reference's signature makes a statement that its certificate signed, which names the
    // certificate without the reference's bytes. Enough to read what the publisher signed, never to install.
    bool Named(std::string* error = nullptr) const;

private:
    struct State;
    std::shared_ptr<State> state_;
    friend bool IsSignedLike(const std::string&, const Publisher&, const Expectation&, std::string*,
                             std::string*);
    friend std::string SignedVersionOf(const std::string&, const Publisher&, std::string*);
};

// True when path is signed by the publisher, for the name and against the installed file that expected gives.
// An unsigned reference file signs nothing: the answer is then false for every file. The reason of a false
// answer goes to *error; the version the file is signed as to *version.
bool IsSignedLike(const std::string& path, const Publisher& publisher, const Expectation& expected,
                  std::string* error = nullptr, std::string* version = nullptr);
// The same with the publisher of referenceFile, verified for this one check.
bool IsSignedLike(const std::string& path, const std::string& referenceFile, const Expectation& expected,
                  std::string* error = nullptr, std::string* version = nullptr);
// The same for path under its own file name, replacing nothing.
bool IsSignedLike(const std::string& path, const std::string& referenceFile, std::string* error = nullptr);

// The version the publisher signed for path's file name, by the statement of path's signature; empty, with
// the reason in *error, when it makes none. Neither path's bytes nor, where its signature names the
// publisher, the reference's are read: it tells what the publisher released under that name, not whether
// that is what lies there now.
std::string SignedVersionOf(const std::string& path, const Publisher& publisher, std::string* error = nullptr);

}  // namespace platform::codesign
