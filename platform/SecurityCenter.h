#pragma once
// The security centre's registered antivirus and firewall products. Linux has no security centre: every
// query finds nothing.

#include <string>

namespace platform {

struct SecurityProduct {
    std::string CompanyName;
    std::string DisplayName;
    std::string VersionNumber;
    bool Enabled = false;
};

// The first registered product of its kind; false when there is none or the query fails.
bool FirstAntiVirusProduct(SecurityProduct& product);
bool FirstFirewallProduct(SecurityProduct& product);

}  // namespace platform
