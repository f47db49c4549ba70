/*
 * Both queries report no product and leave the given product untouched.
 */
#include "platform/SecurityCenter.h"

namespace platform {

bool FirstAntiVirusProduct(SecurityProduct&) { return false; }
bool FirstFirewallProduct(SecurityProduct&) { return false; }

}  // namespace platform
