/*
 * Speaks the scanner's framed serial protocol and turns its upload into barcode records. Each Cmd_
 * method pairs a frame from BuildRequestFrame with an Exchange that gives the reply length,
 * whether to check the CRC, and a success step. RunExchange sends that frame up to five times.
 * Every write and read waits on WaitForPacing, which shares LastPortOperation. Length, CRC and
 * status byte are checked before the success step decodes anything. Cmd_UploadBarcodes then reads
 * length-chained records through ReadRecordStream and DecodeRecord into FBarcodes, and it needs
 * the SerialNumber that Cmd_Interrogate stored, which also feeds GetDeviceID.
 */
#include "scanner/Scanner.h"

#include <fmt/printf.h>

#include <cstdlib>
#include <pugixml.hpp>
#include <stdexcept>

#include "platform/Clock.h"
#include "platform/LogFile.h"
#include "platform/PortMap.h"
#include "platform/Text.h"
#include "platform/Translation.h"

using platform::EComPort;
using platform::GetClock;

namespace {

// Any failed check in RunExchange logs the failure and starts the next attempt with the same
// frame, so a command reports failure only after this many attempts have failed.
constexpr int Attempts = 5;
// The smallest gap between the starts of two paced port operations; the first operation after
// creation also sleeps this long.
constexpr std::int64_t PacingMs = 250;
// A record still arriving gets this many more paced reads (a second at most) before the stream counts as
// broken off; a scanner at 9600 baud sends a whole record in a small part of one pacing interval.
constexpr int StreamRecordWaits = 4;
// A record's length counts its code, its barcode and its four time bytes.
constexpr std::uint8_t ShortestRecord = 5;
// DrainPort ends after this many empty reads in a row; a read that brings bytes starts the count
// again.
constexpr int DrainQuietReads = 2;
constexpr std::size_t DrainReadSize = 4096;
// The scanner's memory holds far less than this; the bound only keeps a babbling device from holding us.
constexpr int DrainMaxReads = 2000;

// Substring by 1-based position as the record layout counts it; positions before the start are taken as 1,
// and a count below 1 gives nothing.
std::string Copy(const std::string& s, long long index, long long count) {
    // Worked cases: Copy("ABCDEF", 0, 2) moves the index to 1 and gives "AB"; Copy("ABCDEF", 5,
    // 10) clips the count to 2 and gives "EF"; an index of 7 gives "".
    if (index < 1) index = 1;
    const long long len = static_cast<long long>(s.size());
    if (count <= 0 || index > len) return std::string();
    if (count > len - index + 1) count = len - index + 1;
    return s.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
}

// 1-based like Copy. Callers only pass positions inside a reply whose length was already checked,
// either by RunExchange's length test or by CheckReplyCRC's size test.
std::uint8_t Byte(const std::string& reply, std::size_t position) { return static_cast<std::uint8_t>(reply[position - 1]); }

// Decimal text of an integer, as the parameter file gives it; its low 8 bits go to the scanner.
std::uint8_t LowByteOfDecimal(const std::string& text) {
    std::size_t used = 0;
    long long v = 0;
    try {
        // stoll throws on text without digits and on values outside long long; both cases, and
        // trailing text such as "12x" (used != size), end in the same invalid_argument.
        v = std::stoll(text, &used, 10);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size()) throw std::invalid_argument("'" + text + "' is not a valid integer value");
    // Only the low 8 bits are kept, so "300" sends 44 and "-1" sends 255.
    return static_cast<std::uint8_t>(static_cast<unsigned long long>(v) & 0xFF);
}

}  // namespace

platform::TComPort::TOpener PortMapOpener() {
    // The device path is looked up again on every open, so a changed port map takes effect at the
    // next open; a name the map does not know throws before any device is touched.
    return [](const platform::TComPort& port) {
        const std::string device = platform::DevicePathOf(port.Port());
        if (device.empty()) throw EComPort("Unable to open com port " + port.Port() + ": no such device");
        return platform::OpenSerialDevice(device, port);
    };
}

// Without data the frame is five bytes: code, 0x02, 0x00 and two CRC bytes. With data "AB" it is
// code, 0x02, 2, 'A', 'B', 0x00 and two CRC bytes, eight in all. The CRC covers every byte before
// it, and its bytes are appended in the order CheckReplyCRC compares them.
std::string BuildRequestFrame(std::uint8_t Command, const std::string& Data) {
    std::string frame;
    frame.push_back(static_cast<char>(Command));
    frame.push_back(0x02);
    if (Data.empty()) {
        frame.push_back(0x00);
    } else {
        frame.push_back(static_cast<char>(Data.size()));
        frame += Data;
        frame.push_back(0x00);
    }
    const auto crc = CalcCRC16(frame);
    frame.push_back(static_cast<char>(crc[0]));
    frame.push_back(static_cast<char>(crc[1]));
    return frame;
}

// The opener is set here so that every open of this port, from the first on, goes through the port
// map.
TCustomScanner::TCustomScanner()
    : ComPort(std::make_unique<platform::TComPort>()),
      XMLDocument(std::make_unique<pugi::xml_document>()),
      FBarcodes(std::make_unique<TBarcodes>()) {
    ComPort->SetOpener(PortMapOpener());
}

// Members are released in a fixed order: barcodes, then the document, and the port last.
TCustomScanner::~TCustomScanner() {
    FBarcodes.reset();
    XMLDocument.reset();
    ComPort.reset();
}

// --- Texts ---------------------------------------------------------------------------------------------

std::string TCustomScanner::GetMsgSuccess() { return platform::_("Success"); }
std::string TCustomScanner::GetMsgInvalidCommand() { return platform::_("an invalid command was send to the scanner"); }
std::string TCustomScanner::GetMsgBadCRCSent() { return platform::_("an bad CRC was send to the scanner"); }
std::string TCustomScanner::GetMsgBadCharSent() { return platform::_("one or more bad char were send to the scanner"); }
std::string TCustomScanner::GetMsgBadReply() { return platform::_("the scanner responded crap"); }
std::string TCustomScanner::GetMsgNotAvailable() { return platform::_("the scanner is not availiable"); }
std::string TCustomScanner::GetMsgReplyTooShort() { return platform::_("Die Antwort des Scanners ist unzureichend"); }
std::string TCustomScanner::GetMsgBadCRCReceived() { return platform::_("the scanner responded a bad CRC"); }
std::string TCustomScanner::GetMsgSerialChanged() {
    return platform::_("the scanner has changed its serial number during the session");
}

// --- Frame, pacing, log ----------------------------------------------------------------------------------

bool TCustomScanner::CheckReplyCRC(const std::string& Reply) const {
    // The CRC is computed over everything but the last two bytes and compared with them as crc[0]
    // then crc[1]; a reply shorter than two bytes fails.
    if (Reply.size() < 2) return false;
    const auto crc = CalcCRC16(reinterpret_cast<const std::uint8_t*>(Reply.data()), Reply.size() - 2);
    return Byte(Reply, Reply.size() - 1) == crc[0] && Byte(Reply, Reply.size()) == crc[1];
}

void TCustomScanner::WaitForPacing() {
    platform::Clock& clock = GetClock();
    // Zero means no port operation yet, so the full interval is slept. Otherwise only the rest is
    // slept: with 100 ms elapsed the sleep is 150 ms, and with 250 ms or more there is none.
    if (LastPortOperation == 0) {
        clock.Sleep(PacingMs);
    } else {
        const std::int64_t elapsed = platform::MilliSecondsBetween(clock.Now(), LastPortOperation);
        if (elapsed < PacingMs) clock.Sleep(static_cast<unsigned>(PacingMs - elapsed));
    }
    // The stamp is taken after the sleep, so the next gap is measured from the start of this
    // operation.
    LastPortOperation = clock.Now();
}

void TCustomScanner::Log(const std::string& Location, const std::string& Text) {
    // The last message is kept even with logging off, because GetLastMessage reports it.
    FLastMessage = Text;
    if (LoggingEnabled && LogFile) LogFile->Add("Location: " + Location, Text);
}

// Appends the port name, so that failures on different ports during a search can be told apart in
// the log.
void TCustomScanner::Fail(const char* Location, const std::string& Text) { Log(Location, Text + " " + ComPort->Port()); }

// --- The exchange ----------------------------------------------------------------------------------------

bool TCustomScanner::RunExchange(const Exchange& Command) {
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        // A port that cannot even clear its input is no scanner problem: the caller gets the error.
        ComPort->ClearInput();

        // An exception leaves written at 0, so the size check below reports the scanner as not
        // available and moves on to the next attempt.
        std::size_t written = 0;
        try {
            WaitForPacing();
            written = ComPort->WriteStr(Command.Frame);
        } catch (const EComPort& e) {
            Log(Command.Location, e.what());
            written = 0;
        }
        if (written != Command.Frame.size()) {
            Fail(Command.Location, GetMsgNotAvailable());
            continue;
        }
        // Runs once for each attempt whose write succeeds in full. Cmd_Interrogate's progress
        // position therefore rises once per such attempt.
        if (Command.AfterWrite) Command.AfterWrite();

        std::string reply;
        try {
            WaitForPacing();
            ComPort->ReadStr(reply, Command.ReplyLength);
        } catch (const EComPort& e) {
            Log(Command.Location, e.what());
            reply.clear();
        }
        // A read that threw was cleared, so it also ends here as a reply too short.
        if (reply.size() != Command.ReplyLength) {
            Fail(Command.Location, GetMsgReplyTooShort());
            continue;
        }
        if (Command.CheckCRC && !CheckReplyCRC(reply)) {
            Fail(Command.Location, GetMsgBadCRCReceived());
            continue;
        }
        // Only status 6 hands the reply to the success step. Statuses 5, 7 and 8 get their own
        // texts, and any other value gets the bad-reply text. Every case other than a success
        // retries.
        switch (Byte(reply, 1)) {
            case 6: {
                std::string failure;
                if (Command.Success(reply, failure)) {
                    // On success the message is reset; when all attempts fail, the text of the
                    // last Fail stays as the last message.
                    FLastMessage = GetMsgSuccess();
                    return true;
                }
                Fail(Command.Location, failure);
                break;
            }
            case 5: Fail(Command.Location, GetMsgInvalidCommand()); break;
            case 7: Fail(Command.Location, GetMsgBadCRCSent()); break;
            case 8: Fail(Command.Location, GetMsgBadCharSent()); break;
            default: Fail(Command.Location, GetMsgBadReply()); break;
        }
    }
    return false;
}

// --- The commands ----------------------------------------------------------------------------------------

bool TCustomScanner::Cmd_Interrogate() {
    // A 23-byte reply: the eight bytes from offset 4 become SerialNumber as 16 hex digits, and the
    // eight from offset 12 become the scanner software text. That text decides FIsKlicker, which
    // the OS-version and count commands and GetDeviceID rely on.
    Exchange x{"Cmd_Interrogate", BuildRequestFrame(cmdInterrogate), 23, true,
               [this](const std::string& reply, std::string&) {
                   SerialNumber = BytesToHex(reply.substr(4, 8));
                   FScannerSoftware = reply.substr(12, 8);
                   FIsKlicker = IsKlickerSoftware(FScannerSoftware);
                   return true;
               },
               [this] {
                   ++FProgressPosition;
                   if (OnProgress)
                       OnProgress(this, fmt::sprintf(platform::_(platform::Ansi("Überprüfe Port %s")), ComPort->Port()),
                                  FProgressPosition);
               }};
    return RunExchange(x);
}

bool TCustomScanner::Cmd_ClearBarcodes() {
    return RunExchange({"Cmd_ClearBarcodes", BuildRequestFrame(cmdClearBarcodes), 5, true,
                        [](const std::string&, std::string&) { return true; }, {}});
}

// The value is converted before the port is used, so non-numeric text throws invalid_argument
// without any exchange taking place.
bool TCustomScanner::Cmd_DownloadParameters(std::uint8_t ParameterNumber, const std::string& Value) {
    std::string data;
    data.push_back(static_cast<char>(ParameterNumber));
    data.push_back(static_cast<char>(LowByteOfDecimal(Value)));
    bool accepted = false;
    // This reply is not CRC-checked. The method returns true only when the exchange succeeded and
    // the reply's fifth byte is non-zero.
    const bool ok = RunExchange({"Cmd_DownloadParameters", BuildRequestFrame(cmdDownloadParameters, data), 8, false,
                                 [&accepted](const std::string& reply, std::string&) {
                                     accepted = Byte(reply, 5) != 0;
                                     return true;
                                 },
                                 {}});
    return ok && accepted;
}

bool TCustomScanner::Cmd_PowerDown() {
    return RunExchange({"Cmd_PowerDown", BuildRequestFrame(cmdPowerDown), 5, false,
                        [](const std::string&, std::string&) { return true; }, {}});
}

void TCustomScanner::Cmd_UploadParameters(std::uint8_t ParameterNumber, std::string& Value) {
    const std::string data(1, static_cast<char>(ParameterNumber));
    // The exchange result is dropped: when every attempt fails, Value keeps what the caller passed
    // in. On success it becomes "$" and the two hex digits of the byte at offset 4.
    RunExchange({"Cmd_UploadParameters", BuildRequestFrame(cmdUploadParameters, data), 8, true,
                 [&Value](const std::string& reply, std::string&) {
                     Value = "$" + BytesToHex(reply.substr(4, 1));
                     return true;
                 },
                 {}});
}

bool TCustomScanner::Cmd_SetTime(TDateTime DateTime) {
    const platform::DateTimeFields f = platform::DecodeDateTime(DateTime);
    std::string data;
    // Sent as second, minute, hour, day, month and year minus 2000, each as its low 8 bits.
    for (int v : {f.Second, f.Minute, f.Hour, f.Day, f.Month, f.Year - 2000})
        data.push_back(static_cast<char>(static_cast<unsigned>(v) & 0xFF));
    return RunExchange({"Cmd_SetTime", BuildRequestFrame(cmdSetTime, data), 12, true,
                        [](const std::string&, std::string&) { return true; }, {}});
}

TDateTime TCustomScanner::Cmd_GetTime() {
    TDateTime result = 0;
    // Returns 0 when every attempt fails. Fields that do not encode to a valid time fail the
    // attempt with the bad-reply text, so it is retried.
    RunExchange({"Cmd_GetTime", BuildRequestFrame(cmdGetTime), 12, true,
                 [&result](const std::string& reply, std::string& failure) {
                     const platform::DateTimeFields f{2000 + Byte(reply, 9), Byte(reply, 8), Byte(reply, 7),
                                                      Byte(reply, 6),        Byte(reply, 5), Byte(reply, 4), 0};
                     if (!platform::TryEncodeDateTime(f, result)) {
                         result = 0;
                         failure = GetMsgBadReply();
                         return false;
                     }
                     return true;
                 },
                 {}});
    return result;
}

bool TCustomScanner::Cmd_GetOSversion() {
    // A Klicker has no separate operating system to ask for.
    if (FIsKlicker) return false;
    return RunExchange({"Cmd_GetOSversion", BuildRequestFrame(cmdGetOSversion), 14, true,
                        [this](const std::string& reply, std::string&) {
                            FScannerOS = reply.substr(3, 8);
                            return true;
                        },
                        {}});
}

bool TCustomScanner::Cmd_GetBarcodeCount() {
    if (FIsKlicker) return false;
    return RunExchange({"Cmd_GetBarcodeCount", BuildRequestFrame(cmdGetBarcodeCount), 8, true,
                        [](const std::string&, std::string&) { return true; }, {}});
}

bool TCustomScanner::Cmd_UploadBarcodes() {
    // The 11-byte header is not CRC-checked. Its bytes at offsets 2 to 9 must match the
    // SerialNumber from Cmd_Interrogate, which has to run first. Byte 11 gives the length of the
    // first record.
    return RunExchange({"Cmd_UploadBarcodes", BuildRequestFrame(cmdUploadBarcodes), 11, false,
                        [this](const std::string& header, std::string& failure) {
                            if (BytesToHex(header.substr(2, 8)) != SerialNumber) {
                                failure = GetMsgSerialChanged();
                                return false;
                            }
                            // Cleared before each attempt's stream, so a retry does not add to
                            // records read by an earlier attempt.
                            FBarcodes->Clear();
                            if (ReadRecordStream(Byte(header, 11))) return true;
                            // A stream broken off is no upload: nothing of it may be taken for the whole
                            // memory, or the session would clear records it never read.
                            FBarcodes->Clear();
                            // Drops what is left of the stream so that it cannot be read as the
                            // reply of the next attempt.
                            DrainPort();
                            failure = GetMsgReplyTooShort();
                            return false;
                        },
                        {}});
}

bool TCustomScanner::ReadRecordStream(std::uint8_t FirstLength) {
    std::vector<TBarcode*> needClock;
    // Each record is read as its length plus one byte; that last byte is the next record's length,
    // and a length of 0 ends the stream.
    std::uint8_t length = FirstLength;
    while (length != 0) {
        // A shorter length leaves no room for the time: its bytes would overlap and the time would be made of
        // the next record's. Such a stream is as broken as one cut short.
        if (length < ShortestRecord) return false;
        const std::size_t want = static_cast<std::size_t>(length) + 1;
        std::string record;
        // Asks for the bytes still missing, with at most StreamRecordWaits + 1 paced reads for one
        // record; a port error or a record still short after the last read fails the stream.
        for (int waits = 0;; ++waits) {
            try {
                WaitForPacing();
                ComPort->ReadStr(record, want - record.size());
            } catch (const EComPort& e) {
                Log("Cmd_UploadBarcodes", e.what());
                return false;
            }
            if (record.size() == want) break;
            if (waits == StreamRecordWaits) return false;
        }
        bool timeInvalid = false;
        length = DecodeRecord(record, &timeInvalid);
        // DecodeRecord has just appended the record, so it is the last item.
        if (timeInvalid) needClock.push_back(FBarcodes->Items(FBarcodes->Count() - 1));
    }
    // Only now may a command go out: the scanner's clock stands in for the times it could not pack.
    if (!needClock.empty()) {
        // This runs a full exchange of its own. If it fails, the stamps stay 0.
        const TDateTime now = Cmd_GetTime();
        for (TBarcode* b : needClock) b->TimeStamp = now;
    }
    return true;
}

void TCustomScanner::DrainPort() {
    int quiet = 0;
    // At 250 ms a read, the 2000-read bound allows about 500 seconds at most; a port error ends
    // the drain at once.
    for (int reads = 0; quiet < DrainQuietReads && reads < DrainMaxReads; ++reads) {
        std::string late;
        try {
            WaitForPacing();
            ComPort->ReadStr(late, DrainReadSize);
        } catch (const EComPort& e) {
            Log("Cmd_UploadBarcodes", e.what());
            return;
        }
        quiet = late.empty() ? quiet + 1 : 0;
    }
}

// --- Records ---------------------------------------------------------------------------------------------

bool TCustomScanner::ScannerToDateTime(const std::string& HexTime, TDateTime& Result) {
    // strtoul reads the eight hex digits as one 32-bit value. The shifts place the second from bit
    // 26, minute from 20, hour from 15, day from 10 and month from 6, with the year in the lowest
    // bits counted from 2000.
    const std::uint32_t v = static_cast<std::uint32_t>(std::strtoul(HexTime.c_str(), nullptr, 16));
    platform::DateTimeFields f;
    f.Second = static_cast<int>((v & TPackedTimeMask::Second) >> 26);
    f.Minute = static_cast<int>((v & TPackedTimeMask::Minute) >> 20);
    f.Hour = static_cast<int>((v & TPackedTimeMask::Hour) >> 15);
    f.Day = static_cast<int>((v & TPackedTimeMask::Day) >> 10);
    f.Month = static_cast<int>((v & TPackedTimeMask::Month) >> 6);
    f.Year = static_cast<int>(v & TPackedTimeMask::Year) + 2000;
    if (platform::TryEncodeDateTime(f, Result)) return true;
    Result = 0;
    Log("ScannerToDateTime", "EncodeDateTime failed with TimeBytes \"" + HexTime + "\"");
    return false;
}

// Worked layout for a record of length 9: the read is 10 bytes, or 20 hex digits. Digits 1 to 2
// give the symbology, digits 3 to 10 (20 minus 12 of them) the four barcode bytes, digits 11 to 18
// the time, and digits 19 to 20 the next length.
std::uint8_t TCustomScanner::DecodeRecord(const std::string& Bytes, bool* TimeInvalid) {
    const std::string hex = BytesToHex(Bytes);
    const long long digits = static_cast<long long>(hex.size());
    TBarcode* barcode = FBarcodes->Add(std::make_unique<TBarcode>());
    barcode->SetSymbologyFromCode(Copy(hex, 1, 2));
    barcode->SetBarcodeFromHex(Copy(hex, 3, digits - 12));
    TDateTime stamp = 0;
    const bool valid = ScannerToDateTime(Copy(hex, digits - 9, 8), stamp);
    barcode->TimeStamp = valid ? stamp : 0;
    if (TimeInvalid) *TimeInvalid = !valid;
    return static_cast<std::uint8_t>(std::strtoul(Copy(hex, digits - 1, 2).c_str(), nullptr, 16));
}

// --- Identity --------------------------------------------------------------------------------------------

std::string TCustomScanner::GetDeviceID() const {
    // A Klicker's id is the first nine serial characters, the prefix and the last six. With serial
    // "0123456789ABCDEF" and prefix "K" that gives "012345678KABCDEF"; a serial of three
    // characters appears twice in full around the prefix.
    if (!FIsKlicker) return SerialNumber;
    const std::size_t tail = SerialNumber.size() < 6 ? SerialNumber.size() : 6;
    return Copy(SerialNumber, 1, 9) + FKlickerSerialPrefix + SerialNumber.substr(SerialNumber.size() - tail);
}

bool TCustomScanner::IsKlickerSoftware(const std::string& SoftwareVersion) const {
    // An empty identificator or empty software text never counts as a Klicker.
    return !FKlickerIdentificator.empty() && !SoftwareVersion.empty() &&
           SoftwareVersion.find(FKlickerIdentificator) != std::string::npos;
}

// --- TScanner --------------------------------------------------------------------------------------------

void TScanner::SetLogFile(platform::LogFile* Log) {
    // Attaching a log file also switches logging on; LoggingEnabled is not set back by this
    // method.
    LogFile = Log;
    LoggingEnabled = true;
}

void TScanner::ApplyPortLayout() {
    ComPort->SetBaudRate(9600);
    ComPort->SetParity({platform::TParityBits::prOdd, false, false, 0});
    ComPort->SetStopBits(platform::TStopBits::sbOneStopBit);
    ComPort->SetDataBits(platform::TDataBits::dbEight);
    ComPort->Events = 0;
    // The current buffer settings are copied so that only the input size changes.
    platform::TComBuffer buffer = ComPort->Buffer();
    buffer.InputSize = 409600;
    ComPort->SetBuffer(buffer);
    platform::TComFlowControl flow;
    flow.ControlDTR = platform::TDTRFlowControl::dtrEnable;
    flow.ControlRTS = platform::TRTSFlowControl::rtsDisable;
    ComPort->SetFlowControl(flow);
    ComPort->SetSyncMethod(platform::TSyncMethod::smNone);
}
