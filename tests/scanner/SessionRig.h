#pragma once
// Simulated scanners behind port names, for the session tests: each port name leads to the in-memory line
// of a ScannerDevice; the opens are recorded in order, and a test can act around every port operation.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/ComPort.h"
#include "platform/DateTime.h"
#include "tools/scanner-sim/MemoryLine.h"
#include "tools/scanner-sim/ScannerDevice.h"

namespace sessionrig {

using scannersim::FaultKind;
using scannersim::ScannerDevice;

// Hooks around the port operations of a connection.
struct Watch {
    std::function<void(const std::string& frame)> BeforeWrite;
    std::function<void(const std::string& frame)> AfterWrite;
    std::function<void()> BeforeRead;
    // The command code of every frame written and the clock's monotonic reading when it went out.
    std::vector<std::pair<std::uint8_t, std::int64_t>> Written;
};

class WatchedConnection final : public platform::ComConnection {
public:
    WatchedConnection(std::unique_ptr<platform::ComConnection> inner, Watch& watch)
        : inner_(std::move(inner)), watch_(watch) {}
    void ClearInput() override { inner_->ClearInput(); }
    std::size_t Write(const std::uint8_t* data, std::size_t count, unsigned timeout_ms) override {
        const std::string frame(reinterpret_cast<const char*>(data), count);
        if (watch_.BeforeWrite) watch_.BeforeWrite(frame);
        if (count > 0) watch_.Written.emplace_back(data[0], platform::GetClock().MonotonicMs());
        const std::size_t n = inner_->Write(data, count, timeout_ms);
        if (watch_.AfterWrite) watch_.AfterWrite(frame);
        return n;
    }
    std::size_t Read(std::uint8_t* data, std::size_t count) override {
        if (watch_.BeforeRead) watch_.BeforeRead();
        return inner_->Read(data, count);
    }

private:
    std::unique_ptr<platform::ComConnection> inner_;
    Watch& watch_;
};

// Port names with a scanner line behind them; any other name fails to open as a missing device does.
struct Ports {
    std::map<std::string, scannersim::MemoryLine*> Lines;
    std::vector<std::string> Opened;
    Watch Hooks;

    platform::TComPort::TOpener Opener() {
        return [this](const platform::TComPort& port) -> std::unique_ptr<platform::ComConnection> {
            Opened.push_back(port.Port());
            const auto it = Lines.find(port.Port());
            if (it == Lines.end()) throw platform::EComPort("Unable to open com port " + port.Port());
            return std::make_unique<WatchedConnection>(it->second->Opener()(port), Hooks);
        };
    }
};

// A scanner that answers nothing at all, or not a given command.
inline void Silence(ScannerDevice& device, int command = -1) {
    scannersim::Fault f;
    f.Kind = FaultKind::Silence;
    f.Command = command;
    f.Times = -1;
    device.AddFault(f);
}

inline std::vector<std::uint8_t> Codes(const ScannerDevice& device) {
    std::vector<std::uint8_t> codes;
    for (const std::string& r : device.Requests) codes.push_back(static_cast<std::uint8_t>(r[0]));
    return codes;
}

inline int Count(const ScannerDevice& device, std::uint8_t code) {
    int n = 0;
    for (std::uint8_t c : Codes(device)) n += c == code;
    return n;
}

// (parameter number, value byte) of every parameter write the scanner took.
inline std::vector<std::pair<int, int>> ParameterWrites(const ScannerDevice& device) {
    std::vector<std::pair<int, int>> writes;
    for (const std::string& r : device.Requests)
        if (r[0] == 0x03) writes.emplace_back(static_cast<std::uint8_t>(r[3]), static_cast<std::uint8_t>(r[4]));
    return writes;
}

// Every time the scanner's clock was set to.
inline std::vector<platform::TDateTime> ClockSets(const ScannerDevice& device) {
    std::vector<platform::TDateTime> sets;
    for (const std::string& r : device.Requests) {
        if (r[0] != 0x09) continue;
        auto b = [&](int i) { return static_cast<int>(static_cast<std::uint8_t>(r[static_cast<std::size_t>(i)])); };
        sets.push_back(platform::EncodeDateTime(2000 + b(8), b(7), b(6), b(5), b(4), b(3)));
    }
    return sets;
}

inline scannersim::SimRecord Record(std::uint8_t code, const std::string& barcode, int year, int month, int day,
                                    int hour, int minute, int second) {
    return {code, barcode, scannersim::PackTime(year, month, day, hour, minute, second)};
}

}  // namespace sessionrig
