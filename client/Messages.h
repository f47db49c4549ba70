#pragma once
// The news message list and its messages.

#include <string>
#include <vector>

namespace client {

class TMessages {
public:
    // Ids of messages the user deleted or that were shown once; compared without regard to letter case.
    std::vector<std::string> DeletedIDs;
    // The number of messages in the list.
    int Count() const { return 0; }
};

}  // namespace client
