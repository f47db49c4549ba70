#pragma once
// Microsoft cabinet files, as the update's downloads arrive. A cabinet's member names come from the
// server like everything else on the update channel: only plain file names are ever written, and a
// cabinet is unpacked whole or not at all, so that a broken or hostile one leaves nothing behind.

#include <string>
#include <string_view>
#include <vector>

namespace platform::cab {

struct ExtractReport {
    // The member names written into the folder (Windows-1252), in cabinet order.
    std::vector<std::string> Files;
    // Member names that are no plain file names; any of them fails the whole cabinet.
    std::vector<std::string> Refused;
    // Why the cabinet was not unpacked; empty on success.
    std::string Error;
};

// Unpacks every member of cabinet into folder (with or without its trailing "/"), each under its name
// in the cabinet; a file of that name is replaced. The members are first written into a temporary folder
// inside folder and moved into place only once all of them have been unpacked, so a cabinet that is
// truncated, corrupt or holds a refused name adds nothing to folder.
bool ExtractCabinet(const std::string& cabinet, const std::string& folder, ExtractReport* report = nullptr);

// Whether name is that of an unpack's temporary folder: ".cab-" and six characters.
bool IsScratchName(std::string_view name);

// Removes the temporary folders that unpacks into folder left behind when their process died, with what
// they hold. Only one unpack into a folder may run at a time: call it when none does.
void RemoveLeftScratchFolders(const std::string& folder);

}  // namespace platform::cab
