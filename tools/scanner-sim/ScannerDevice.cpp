/*
 * Implements the scanner's side of the protocol. Receive buffers bytes, skips noise before a frame
 * start and cuts whole request frames by their data count. Answer checks each frame's CRC and
 * terminator, takes at most one injected fault, builds the reply for the command and then lets the
 * fault spoil it. Upload builds the record stream and may split it into two chunks with a delay
 * between. The clock stands still unless RunningSeconds is set; ClockNow then adds the seconds
 * passed since it was last set.
 */
#include "tools/scanner-sim/ScannerDevice.h"

#include "platform/DateTime.h"

namespace scannersim {

namespace {

constexpr std::uint8_t StatusOK = 6;
constexpr std::uint8_t StatusInvalidCommand = 5;
constexpr std::uint8_t StatusBadCRC = 7;
constexpr std::uint8_t StatusBadChar = 8;

// Cuts or pads with spaces to exactly eight bytes: a five-byte text gains three spaces, and a
// ten-byte one loses its last two.
std::string Eight(const std::string& text) {
    std::string s = text.substr(0, 8);
    s.resize(8, ' ');
    return s;
}

// Faults that belong to one command only, whatever command the fault names.
bool Applies(const Fault& f, std::uint8_t command) {
    // A fault naming a command misses every other command, and a kind bound to one command also
    // needs that command, so a Refused fault aimed at any command but 0x03 never fires.
    if (f.Command >= 0 && f.Command != command) return false;
    switch (f.Kind) {
        case FaultKind::Refused: return command == 0x03;
        case FaultKind::InvalidClock: return command == 0x0A;
        case FaultKind::ChangedSerial:
        case FaultKind::StreamStops:
        case FaultKind::StreamPause: return command == 0x07;
        default: return true;
    }
}

// The last two bytes are placeholders, overwritten with the CRC of everything before them, high
// byte first.
void SetCrc(std::string& frame) {
    const std::uint16_t crc = ScannerDevice::Crc16(frame.substr(0, frame.size() - 2));
    frame[frame.size() - 2] = static_cast<char>(crc >> 8);
    frame[frame.size() - 1] = static_cast<char>(crc & 0xFF);
}

}  // namespace

std::uint32_t PackTime(int year, int month, int day, int hour, int minute, int second) {
    // Bits 0-5 hold year - 2000, 6-9 the month, 10-14 the day, 15-19 the hour, 20-25 the minute
    // and 26-31 the second; each field is masked, so the year 2064 packs as 0.
    return (static_cast<std::uint32_t>(second & 0x3F) << 26) | (static_cast<std::uint32_t>(minute & 0x3F) << 20) |
           (static_cast<std::uint32_t>(hour & 0x1F) << 15) | (static_cast<std::uint32_t>(day & 0x1F) << 10) |
           (static_cast<std::uint32_t>(month & 0x0F) << 6) | static_cast<std::uint32_t>((year - 2000) & 0x3F);
}

ScannerDevice::ScannerDevice() { Parameters[2] = 3; }

void ScannerDevice::SetClock(int year, int month, int day, int hour, int minute, int second) {
    ClockBytes = {static_cast<std::uint8_t>(second), static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(hour),
                  static_cast<std::uint8_t>(day),    static_cast<std::uint8_t>(month),  static_cast<std::uint8_t>(year - 2000)};
    if (RunningSeconds) clock_set_at_ = RunningSeconds();
}

std::array<std::uint8_t, 6> ScannerDevice::ClockNow() {
    if (!RunningSeconds) return ClockBytes;
    platform::TDateTime t = 0;
    const auto& c = ClockBytes;
    // Stored bytes that form no valid date, such as a month of 13, come back as they stand and do
    // not run on.
    if (!platform::TryEncodeDateTime({2000 + c[5], c[4], c[3], c[2], c[1], c[0], 0}, t)) return ClockBytes;
    // Example: set to 14:30:45 and read 20 seconds later on RunningSeconds' scale, the clock gives
    // 14:31:05; the date conversion does every carry through minutes, days and months.
    const auto f = platform::DecodeDateTime(platform::MsToDateTime(platform::DateTimeToMs(t) + 1000 * (RunningSeconds() - clock_set_at_)));
    return {static_cast<std::uint8_t>(f.Second), static_cast<std::uint8_t>(f.Minute), static_cast<std::uint8_t>(f.Hour),
            static_cast<std::uint8_t>(f.Day), static_cast<std::uint8_t>(f.Month), static_cast<std::uint8_t>(f.Year - 2000)};
}

std::string ScannerDevice::SerialHex() const {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::uint8_t b : Serial) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 0x0F]);
    }
    return hex;
}

std::uint16_t ScannerDevice::Crc16(const std::string& bytes) {
    std::uint16_t crc = 0xFFFF;
    for (unsigned char c : bytes) {
        // Reflected CRC-16 with polynomial 0xA001, start value 0xFFFF and the result complemented,
        // each byte taken least significant bit first.
        crc ^= c;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return static_cast<std::uint16_t>(~crc);
}

std::string ScannerDevice::Frame(std::uint8_t status, const std::string& data) {
    std::string f;
    f.push_back(static_cast<char>(status));
    f.push_back(0x02);
    // With no data, the count byte 0 stands alone and no 0x00 terminator follows: an empty frame
    // is 5 bytes, while two data bytes make 3 + 2 + 1 + 2 = 8.
    if (data.empty()) {
        f.push_back(0x00);
    } else {
        f.push_back(static_cast<char>(data.size()));
        f += data;
        f.push_back(0x00);
    }
    f += "  ";
    SetCrc(f);
    return f;
}

std::vector<Chunk> ScannerDevice::Receive(const std::string& bytes) {
    pending_ += bytes;
    std::vector<Chunk> out;
    for (;;) {
        // A frame starts with a command byte and 0x02; anything else is line noise to skip.
        while (pending_.size() >= 2 && pending_[1] != 0x02) pending_.erase(0, 1);
        if (pending_.size() < 3) break;
        const std::size_t n = static_cast<std::uint8_t>(pending_[2]);
        // With n data bytes, a request holds the command, 0x02, the count, the data, 0x00 and two
        // CRC bytes, so n + 6 bytes; with none it is 5. A frame with n = 3 waits until 9 bytes are
        // buffered.
        const std::size_t total = n == 0 ? 5 : n + 6;
        if (pending_.size() < total) break;
        const std::string request = pending_.substr(0, total);
        pending_.erase(0, total);
        Requests.push_back(request);
        for (Chunk& c : Answer(request)) out.push_back(std::move(c));
    }
    return out;
}

const Fault* ScannerDevice::TakeFault(std::uint8_t command) {
    for (Fault& f : faults_) {
        // Faults are tried in the order they were added, and at most one is taken per answer;
        // Times -1 never counts down, and 0 means used up. The returned pointer holds only until
        // faults_ changes.
        if (f.Times == 0 || !Applies(f, command)) continue;
        if (f.Times > 0) --f.Times;
        return &f;
    }
    return nullptr;
}

std::vector<Chunk> ScannerDevice::Answer(const std::string& request) {
    const std::uint16_t crc = Crc16(request.substr(0, request.size() - 2));
    const bool crcOk = static_cast<std::uint8_t>(request[request.size() - 2]) == (crc >> 8) &&
                       static_cast<std::uint8_t>(request[request.size() - 1]) == (crc & 0xFF);
    if (!crcOk) return {{Frame(StatusBadCRC, ""), 0}};
    const std::uint8_t command = static_cast<std::uint8_t>(request[0]);
    const std::size_t n = static_cast<std::uint8_t>(request[2]);
    const std::string data = n == 0 ? std::string() : request.substr(3, n);
    // With data present, the byte after it must be 0x00, or the request gets the bad-character
    // status.
    if (n > 0 && request[3 + n] != 0x00) return {{Frame(StatusBadChar, ""), 0}};

    const Fault* fault = TakeFault(command);
    // Without a fault the kind defaults to Silence, which is why the Silence test also requires a
    // fault.
    const FaultKind kind = fault ? fault->Kind : FaultKind::Silence;
    if (fault && kind == FaultKind::Silence) return {};

    std::string reply;
    switch (command) {
        case 0x01: reply = Frame(StatusOK, std::string(1, '\x01') + std::string(Serial.begin(), Serial.end()) + Eight(Software)); break;
        case 0x02:
            Records.clear();
            ++Clears;
            reply = Frame(StatusOK, "");
            break;
        case 0x03: {
            // Data holds a parameter number and a value; the reply echoes the number with 1 when
            // the value was stored, or 0 when a Refused fault kept it out.
            if (data.size() != 2) return {{Frame(StatusBadChar, ""), 0}};
            const bool refused = fault && kind == FaultKind::Refused;
            if (!refused) Parameters[static_cast<std::uint8_t>(data[0])] = static_cast<std::uint8_t>(data[1]);
            reply = Frame(StatusOK, std::string{data[0], static_cast<char>(refused ? 0 : 1)});
            break;
        }
        case 0x05:
            ++PowerDowns;
            reply = Frame(StatusOK, "");
            break;
        case 0x07: {
            std::vector<Chunk> upload = Upload(fault);
            // Stream faults act inside Upload and go back as its chunks. Any other fault keeps
            // only the first 11 bytes (status, 0x02, eight serial bytes and the first length byte)
            // and spoils those below.
            if (!fault || kind == FaultKind::ChangedSerial || kind == FaultKind::StreamStops || kind == FaultKind::StreamPause)
                return upload;
            reply = upload.front().Bytes.substr(0, 11);
            break;
        }
        case 0x08: {
            if (data.size() != 1) return {{Frame(StatusBadChar, ""), 0}};
            const auto it = Parameters.find(static_cast<std::uint8_t>(data[0]));
            reply = Frame(StatusOK, std::string{data[0], static_cast<char>(it == Parameters.end() ? 0 : it->second)});
            break;
        }
        case 0x09:
            if (data.size() != 6) return {{Frame(StatusBadChar, ""), 0}};
            for (int i = 0; i < 6; ++i) ClockBytes[i] = static_cast<std::uint8_t>(data[i]);
            if (RunningSeconds) clock_set_at_ = RunningSeconds();
            reply = Frame(StatusOK, data);
            break;
        case 0x0A: {
            const auto now = ClockNow();
            std::string clock(now.begin(), now.end());
            if (fault && kind == FaultKind::InvalidClock) clock[4] = 13;
            reply = Frame(StatusOK, clock);
            break;
        }
        case 0x0B: reply = Frame(StatusOK, Eight(OS)); break;
        case 0x0C: {
            const std::size_t count = Records.size();
            reply = Frame(StatusOK, std::string{static_cast<char>(count & 0xFF), static_cast<char>((count >> 8) & 0xFF)});
            break;
        }
        default: reply = Frame(StatusInvalidCommand, ""); break;
    }
    if (fault) {
        switch (kind) {
            case FaultKind::ShortReply: reply.pop_back(); break;
            case FaultKind::LongReply: reply.push_back('\x00'); break;
            case FaultKind::BadCRC: reply.back() = static_cast<char>(reply.back() ^ 0x5A); break;
            case FaultKind::Status:
                reply[0] = static_cast<char>(fault->StatusValue);
                // An upload header carries no CRC, so only other replies get their CRC recomputed
                // after the status byte changes.
                if (command != 0x07) SetCrc(reply);
                break;
            default: break;
        }
    }
    return {{reply, 0}};
}

std::vector<Chunk> ScannerDevice::Upload(const Fault* fault) {
    std::string header;
    header.push_back(static_cast<char>(StatusOK));
    header.push_back(0x02);
    header.append(Serial.begin(), Serial.end());
    // Index 9 is the last of the eight serial bytes, which follow the status byte and 0x02.
    if (fault && fault->Kind == FaultKind::ChangedSerial) header[9] = static_cast<char>(header[9] ^ 0xFF);
    if (!RawRecordStream.empty()) return {{header + RawRecordStream, 0}};
    // A record's length counts the code byte, the barcode and the four time bytes, so an
    // eight-byte barcode gives 13.
    auto lengthOf = [](const SimRecord& r) { return static_cast<char>(1 + r.Barcode.size() + 4); };
    header.push_back(Records.empty() ? '\0' : lengthOf(Records.front()));

    std::string stream;
    std::size_t cut = std::string::npos;
    for (std::size_t i = 0; i < Records.size(); ++i) {
        // cut falls PartialBytes into record AfterRecords; if AfterRecords reaches the record
        // count, or the cut lands at or past the stream's end, the whole stream goes out.
        if (fault && static_cast<std::size_t>(fault->AfterRecords) == i &&
            (fault->Kind == FaultKind::StreamStops || fault->Kind == FaultKind::StreamPause))
            cut = stream.size() + static_cast<std::size_t>(fault->PartialBytes);
        const SimRecord& r = Records[i];
        stream.push_back(static_cast<char>(r.Code));
        stream += r.Barcode;
        for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<char>((r.PackedTime >> shift) & 0xFF));
        // Each record ends with the next record's length, and the last with 0, so the client
        // learns each length just before its record.
        stream.push_back(i + 1 < Records.size() ? lengthOf(Records[i + 1]) : '\0');
    }
    if (cut == std::string::npos || cut >= stream.size()) return {{header + stream, 0}};
    if (fault->Kind == FaultKind::StreamStops) return {{header + stream.substr(0, cut), 0}};
    // The rest of the stream follows PauseMs after the first part.
    return {{header + stream.substr(0, cut), 0}, {stream.substr(cut), fault->PauseMs}};
}

}  // namespace scannersim
