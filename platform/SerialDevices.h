#pragma once
// The serial-port devices present now, as the kernel lists them in sysfs (/sys/class/tty/*/device).
// The full list with "COMn" names and the known-but-absent devices is platform::KnownPorts (PortMap.h).

#include <string>
#include <vector>

#include "platform/PortMap.h"

namespace platform {

// Where the device scan looks. Tests point both at a fake tree.
struct DeviceRoots {
    std::string Sysfs = "/sys";  // holds class/tty/...
    std::string Dev = "/dev";    // holds the device nodes and serial/by-id/...

    // The defaults, overridden by TERVIO_SYSFS_ROOT and TERVIO_DEV_ROOT when they are set.
    static DeviceRoots FromEnvironment();
};

// The serial devices present now, in the natural order of their kernel names (ttyS2 before ttyS10).
// A tty without a device behind it (virtual consoles, pseudo-terminals) is none, nor is a legacy 8250
// port whose "type" is 0 (no UART answered), nor one whose bus cannot be told.
std::vector<SeenDevice> ScanSerialDevices(const DeviceRoots& roots = DeviceRoots::FromEnvironment());

}  // namespace platform
