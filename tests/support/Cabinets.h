#pragma once
// Cabinets for tests, made by gcab at test time.

#include <string>
#include <vector>

namespace testsupport {

struct CabMember {
    std::string Name;
    std::string Bytes;
};

// Makes the cabinet path holding members in order, MSZIP-compressed when zip is set. A name that gcab
// would not store as it is (a path, a drive) goes into the finished cabinet's file table in place of a
// stand-in name of the same length; the table carries no checksum, so the cabinet stays valid. False when
// gcab fails.
bool MakeCabinet(const std::string& path, const std::vector<CabMember>& members, bool zip = true);

}  // namespace testsupport
