#pragma once
// A serial line in memory between the client's port and a ScannerDevice, on the clock interface: a reply
// is there to read as soon as its request was written (plus any delay the device asks for, measured on the
// clock), so that unit tests on the virtual clock see exactly what a paced client would see. The line can
// be told to fail like a broken port, and it records every port operation with its time.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/ComPort.h"
#include "tools/scanner-sim/ScannerDevice.h"

namespace scannersim {

class MemoryLine {
public:
    explicit MemoryLine(ScannerDevice& device) : device_(device) {}

    // An opener for TComPort::SetOpener: every open gets a fresh connection to this line.
    platform::TComPort::TOpener Opener();

    // Port faults: the next N operations of a kind raise EComPort (or, for ShortWrites, take one byte less).
    int FailClears = 0;
    int FailWrites = 0;
    int ShortWrites = 0;
    int FailReads = 0;
    int ReadsBeforeFailure = 0;  // reads that still succeed before FailReads begins

    struct Op {
        char Kind;  // 'C' clear, 'W' write, 'R' read
        std::int64_t AtMs;
        std::string Bytes;  // written, or read
        std::size_t Asked = 0;  // bytes asked for by a read
    };
    std::vector<Op> Ops;
    std::vector<std::string> Writes() const;
    int Opens = 0;

    // Bytes that have arrived or are still on their way.
    std::size_t Pending() const { return incoming_.size(); }

    // The connection's side, called by the port.
    void Clear();
    std::size_t Write(const std::uint8_t* data, std::size_t count);
    std::size_t Read(std::uint8_t* data, std::size_t count);
    void Open();

private:
    static std::int64_t NowMs();

    ScannerDevice& device_;
    std::deque<std::pair<std::int64_t, char>> incoming_;  // arrival time (ms), byte
    std::int64_t last_write_ms_ = 0;
};

}  // namespace scannersim
