#pragma once
// Whether a serial device can be had right now: the port list offers only ports that no program holds.

#include <string>

namespace platform {

// Opens the existing device at path for reading and writing, exclusively, and closes it again at once.
// False when it does not exist, cannot be opened, or another holder (this process included) has it.
bool CanOpenDeviceExclusively(const std::string& device_path);

}  // namespace platform
