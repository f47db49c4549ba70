#pragma once
// A desktop session asks a program to end with a signal (SIGTERM at log-out, SIGHUP when its terminal goes,
// SIGINT from a terminal). A program that must write its settings at its end turns these into a descriptor
// it can watch, and ends through its normal shutdown.

namespace platform {

// A descriptor that becomes readable once one of the three signals has arrived; -1 when it cannot be set up.
// The first call installs the handlers; later calls return the same descriptor.
int TerminationRequestDescriptor();

}  // namespace platform
