#pragma once
// The scanner's side of the serial protocol: a device that holds records, a clock, parameters, a serial
// number and a software version, takes request frames byte by byte and answers them with reply frames.
// Faults are injected on request. The model keeps no time of its own: each answer is a list of byte chunks,
// each with the delay after which it follows the previous one, and whoever carries the bytes (an in-memory
// port on the virtual clock, a pseudo-terminal in real time) honours the delays.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace scannersim {

struct SimRecord {
    std::uint8_t Code = 0x0B;      // symbology code
    std::string Barcode;           // the barcode's bytes
    std::uint32_t PackedTime = 0;  // packed scan time as the scanner stores it
};

// Packs a calendar time as the scanner does (no check: any field values go in as given).
std::uint32_t PackTime(int year, int month, int day, int hour, int minute, int second);

enum class FaultKind {
    Silence,        // no answer at all
    ShortReply,     // the reply lacks its last byte
    LongReply,      // one byte more than the reply's length
    BadCRC,         // the reply's CRC is wrong
    Status,         // the reply carries the status Fault::StatusValue (CRC correct)
    Refused,        // a parameter write answers "not taken" (byte 5 = 0)
    ChangedSerial,  // the upload header carries another serial number
    InvalidClock,   // the clock reads month 13
    StreamStops,    // the record stream ends after AfterRecords records and PartialBytes bytes of the next
    StreamPause,    // the record stream pauses PauseMs there, then goes on
};

struct Fault {
    FaultKind Kind = FaultKind::Silence;
    int Command = -1;  // the command code it hits; -1 for every command
    int Times = 1;     // how many answers it spoils; -1 for ever
    std::uint8_t StatusValue = 0;
    int AfterRecords = 0;
    int PartialBytes = 0;
    int PauseMs = 0;
};

// Bytes to send, after DelayMs since the previous chunk (or since the request for the first).
struct Chunk {
    std::string Bytes;
    int DelayMs = 0;
};

class ScannerDevice {
public:
    ScannerDevice();

    // --- What the scanner holds ---
    std::array<std::uint8_t, 8> Serial{{0x12, 0xAB, 0x34, 0xCD, 0x56, 0xEF, 0x78, 0x9A}};
    std::string Software = "V2.10   ";  // eight characters; a Klicker's carries the Klicker mark
    std::string OS = "OS 1.05 ";        // eight characters
    std::vector<SimRecord> Records;
    // When not empty, the upload sends these bytes after the header's serial number in place of the records'
    // own: the first of them is the header's length byte. For streams that no well-behaved scanner sends.
    std::string RawRecordStream;
    std::map<std::uint8_t, std::uint8_t> Parameters;
    // second, minute, hour, day, month, year - 2000, as the clock commands carry them
    std::array<std::uint8_t, 6> ClockBytes{{45, 30, 14, 15, 3, 9}};
    void SetClock(int year, int month, int day, int hour, int minute, int second);
    // When set (seconds on any steady scale; set it before SetClock), the clock runs on from the moment it
    // was last set; otherwise it stands still, as tests on the virtual clock want it.
    std::function<std::int64_t()> RunningSeconds;

    void AddFault(const Fault& fault) { faults_.push_back(fault); }
    void ClearFaults() { faults_.clear(); }

    // Takes bytes from the line; returns what the scanner sends back (possibly nothing yet).
    std::vector<Chunk> Receive(const std::string& bytes);
    // Forgets a request begun and not finished (the line was quiet too long).
    void ResetInput() { pending_.clear(); }
    bool HasPartialRequest() const { return !pending_.empty(); }

    // --- What happened ---
    std::vector<std::string> Requests;  // every complete request frame, in order
    int PowerDowns = 0;
    int Clears = 0;

    std::string SerialHex() const;

    // The reply frame for a command's data: status, 0x02, data count (or 0), data, 0x00 after data, CRC.
    static std::string Frame(std::uint8_t status, const std::string& data);
    // CRC-16/USB, computed bit by bit (independent of the client's table).
    static std::uint16_t Crc16(const std::string& bytes);

private:
    std::vector<Chunk> Answer(const std::string& request);
    std::vector<Chunk> Upload(const Fault* fault);
    const Fault* TakeFault(std::uint8_t command);

    std::array<std::uint8_t, 6> ClockNow();

    std::string pending_;
    std::int64_t clock_set_at_ = 0;
    std::vector<Fault> faults_;
};

}  // namespace scannersim
