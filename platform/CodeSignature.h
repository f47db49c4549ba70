#pragma once
// Code signatures of program files. A file X is signed when X.p7s beside it is a CMS detached signature
// (DER) over X's bytes whose signer certificate is the very certificate that signed the publisher's
// reference file (the running client, by its own .p7s). Every error fails closed: the answer is then false.

#include <string>

namespace platform::codesign {

// The signature file that belongs to path: path + ".p7s".
std::string SignatureFileOf(const std::string& path);

// True when path is signed by the certificate that signed referenceFile. An unsigned reference file signs
// nothing: the answer is then false for every file. The reason of a false answer goes to *error.
bool IsSignedLike(const std::string& path, const std::string& referenceFile, std::string* error = nullptr);

}  // namespace platform::codesign
