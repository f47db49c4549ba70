#pragma once
// A scanner on an in-memory port for the session tests: it answers the ten commands with their frames and
// CRCs at once, keeps records, clock and parameters, and fails on request. Every request it takes is
// recorded, so tests can say what the scanner saw.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ComPort.h"
#include "platform/DateTime.h"
#include "scanner/Crc.h"

namespace fakescanner {

// The packed scan time of a record.
inline std::string PackedTime(int year, int month, int day, int hour, int minute, int second) {
    const std::uint32_t v = (static_cast<std::uint32_t>(second) << 26) | (static_cast<std::uint32_t>(minute) << 20) |
                            (static_cast<std::uint32_t>(hour) << 15) | (static_cast<std::uint32_t>(day) << 10) |
                            (static_cast<std::uint32_t>(month) << 6) | static_cast<std::uint32_t>(year - 2000);
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

// One stored record: symbology code, barcode bytes, packed time (without the next length).
inline std::string Record(std::uint8_t code, const std::string& barcode, const std::string& packedTime) {
    return std::string(1, static_cast<char>(code)) + barcode + packedTime;
}

struct Scanner {
    std::string Serial = std::string("\x12\xAB\x34\xCD\x56\xEF\x78\x9A", 8);
    std::string Software = "TERM0100";
    std::string OS = "OS 4.2.1";
    std::vector<std::string> Records;
    platform::TDateTime Clock = platform::EncodeDateTime(2009, 3, 15, 12, 0, 0);
    std::map<std::uint8_t, std::uint8_t> Parameters{{2, 3}};

    // Commands that get no answer at all (a silent port when it holds every code).
    std::set<std::uint8_t> Silent;
    bool Absent = false;
    // Called with each command code before it is answered.
    std::function<void(std::uint8_t)> OnCommand;

    // What the scanner took: command codes in order, and the data of parameter writes and clock sets.
    std::vector<std::uint8_t> Commands;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> ParameterWrites;
    std::vector<platform::TDateTime> ClockSets;
    int Clears = 0;

    int Count(std::uint8_t code) const {
        int n = 0;
        for (std::uint8_t c : Commands) n += c == code;
        return n;
    }

    static std::string Reply(std::uint8_t status, const std::string& data) {
        std::string r{static_cast<char>(status), 0x02, static_cast<char>(data.size())};
        if (!data.empty()) r += data + std::string(1, '\0');
        const auto crc = CalcCRC16(r);
        r.push_back(static_cast<char>(crc[0]));
        r.push_back(static_cast<char>(crc[1]));
        return r;
    }

    // The bytes the scanner sends for a request frame (nothing for silence).
    std::string Answer(const std::string& frame) {
        if (Absent || frame.size() < 5) return {};
        const auto code = static_cast<std::uint8_t>(frame[0]);
        Commands.push_back(code);
        if (OnCommand) OnCommand(code);
        if (Silent.count(code)) return {};
        const std::string data = frame[2] ? frame.substr(3, static_cast<std::uint8_t>(frame[2])) : std::string();
        switch (code) {
            case 0x01: return Reply(6, std::string(1, '\0') + Serial + Software);
            case 0x02:
                ++Clears;
                Records.clear();
                return Reply(6, {});
            case 0x03: {
                ParameterWrites.emplace_back(data[0], data[1]);
                Parameters[static_cast<std::uint8_t>(data[0])] = static_cast<std::uint8_t>(data[1]);
                return Reply(6, std::string{data[0], 1});
            }
            case 0x05: return Reply(6, {});
            case 0x07: {
                std::string out{6, 0x02};
                out += Serial;
                for (const std::string& r : Records) out.push_back(static_cast<char>(r.size())), out += r;
                out.push_back(0);
                return out;
            }
            case 0x08: {
                const auto it = Parameters.find(static_cast<std::uint8_t>(data[0]));
                return Reply(6, std::string{data[0], static_cast<char>(it == Parameters.end() ? 0 : it->second)});
            }
            case 0x09: {
                ClockSets.push_back(platform::EncodeDateTime(2000 + data[5], data[4], data[3], data[2], data[1], data[0]));
                Clock = ClockSets.back();
                return Reply(6, data);
            }
            case 0x0A: {
                const platform::DateTimeFields f = platform::DecodeDateTime(Clock);
                return Reply(6, std::string{static_cast<char>(f.Second), static_cast<char>(f.Minute),
                                            static_cast<char>(f.Hour), static_cast<char>(f.Day),
                                            static_cast<char>(f.Month), static_cast<char>(f.Year - 2000)});
            }
            case 0x0B: return Reply(6, OS);
            case 0x0C: return Reply(6, std::string{static_cast<char>(Records.size()), 0});
            default: return Reply(5, {});
        }
    }
};

// The port side: what the scanner sends waits in the input until it is read or cleared.
class Connection : public platform::ComConnection {
public:
    explicit Connection(Scanner& scanner) : scanner_(scanner) {}
    void ClearInput() override { input_.clear(); }
    std::size_t Write(const std::uint8_t* data, std::size_t count, unsigned) override {
        input_ += scanner_.Answer(std::string(reinterpret_cast<const char*>(data), count));
        return count;
    }
    std::size_t Read(std::uint8_t* data, std::size_t count) override {
        const std::size_t n = std::min(count, input_.size());
        input_.copy(reinterpret_cast<char*>(data), n);
        input_.erase(0, n);
        return n;
    }

private:
    Scanner& scanner_;
    std::string input_;
};

// An opener that puts a scanner behind each listed port name and remembers the order of the opens.
struct Ports {
    std::map<std::string, Scanner*> ByName;
    std::vector<std::string> Opened;

    platform::TComPort::TOpener Opener() {
        return [this](const platform::TComPort& port) -> std::unique_ptr<platform::ComConnection> {
            Opened.push_back(port.Port());
            const auto it = ByName.find(port.Port());
            if (it == ByName.end()) throw platform::EComPort("Unable to open com port " + port.Port());
            return std::make_unique<Connection>(*it->second);
        };
    }
};

}  // namespace fakescanner
