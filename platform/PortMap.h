#pragma once
// Port names stay "COMn" everywhere (settings, menus, logs); this map resolves them to serial devices.

#include <string>

namespace platform {

// The device path behind a port name such as "COM3", or the empty text when no device has that number.
std::string DevicePathOf(const std::string& port_name);

}  // namespace platform
