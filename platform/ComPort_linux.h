#pragma once
// The Linux side of the serial port: the terminal settings that a port's settings ask for. A
// pseudo-terminal, on which the tests run, drops the parity bits, so what is asked is checked here rather
// than on the line.

#include <termios.h>

#include "platform/ComPort.h"

namespace platform {

// The settings current turned into raw mode with the port's speed, data bits, parity, stop bits, flow
// control and reads that never wait. Raises EComPort for a speed the system has no constant for.
termios RequestedLineSettings(const termios& current, const TComPort& settings);

}  // namespace platform
