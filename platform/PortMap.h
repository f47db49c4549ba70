#pragma once
// Port names stay "COMn" everywhere (settings, menus, logs); this map resolves them to serial devices.
//
// A port registry file in the user's configuration folder gives every serial device a stable number on
// first sight (the lowest free one, as Windows does), keyed by the device's stable identity: its
// /dev/serial/by-id link when it has one, else its device path. The registry keeps the description and the
// bus of every device it has seen, so that an adapter that is unplugged now is still "known but absent".
//
// Environment:
//   TERVIO_PORT_REGISTRY  the registry file (default: $XDG_CONFIG_HOME/tervio/ports.ini, or
//                         ~/.config/tervio/ports.ini)
//   TERVIO_COM_DIR        a folder of links "COMn" -> device, each with an optional "COMn.description"
//                         text file beside it. When set, it REPLACES the registry and the device scan:
//                         its links are the only ports, all present (tests, demo).

#include <string>
#include <vector>

namespace platform {

// A serial device that is present now, as the device scan reports it.
struct SeenDevice {
    std::string DevicePath;   // e.g. /dev/ttyUSB0
    std::string Identity;     // its /dev/serial/by-id link, else its device path
    std::string Description;  // USB product string, else the driver's name
    std::string Bus;          // the parent bus: usb, pnp, platform, pci ...
};

// A port the system knows, present now or known but absent.
struct KnownPort {
    int Number = 0;           // n of "COMn"
    std::string Name;         // "COMn"
    std::string DevicePath;   // present: the device to open; absent: the path it had when last seen
    std::string Identity;
    std::string Description;
    std::string Bus;
    bool Present = false;
};

// The number of a port name "COMn" (n from 1 to MaxPortNumber, no leading zero, "COM" in any letter
// case); 0 for anything else ("COM0", "COMx", "LPT1", "COM3/../x").
constexpr int MaxPortNumber = 256;
int PortNumberOf(const std::string& port_name);
// "COM" followed by the number.
std::string PortNameOf(int number);

// The registry file in use (see the environment above).
std::string PortRegistryPath();
// The TERVIO_COM_DIR folder, or the empty text when it is not set.
std::string ComDirOverride();

// Reads the registry, gives every present device that has no number yet the lowest free one (when none is
// free, the number of the device that has been absent longest, which is then forgotten), records the
// current device path, description and bus of each present device, and saves the registry (atomically)
// when anything changed. Returns every known port in ascending order of number. When the registry cannot
// be saved, the numbers still hold for this answer and *error says why.
std::vector<KnownPort> RegisterPorts(const std::vector<SeenDevice>& present, std::string* error = nullptr);

// Every port known now, ascending by number: the TERVIO_COM_DIR links when that is set, else the devices
// of the system (scanned afresh and registered) together with the known-but-absent ones.
std::vector<KnownPort> KnownPorts(std::string* error = nullptr);

// The device path behind a port name such as "COM3", or the empty text when no device present now has that
// number (an invalid name, an unknown number, or a device known but unplugged). Under TERVIO_COM_DIR it is
// the link's path in that folder, when the link exists.
std::string DevicePathOf(const std::string& port_name);

}  // namespace platform
