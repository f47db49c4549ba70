#pragma once
// The scanner component: it owns the serial port and speaks the scanner's framed command protocol
// (request frame with CRC-16, paced write and read, reply check, five attempts), turns upload records into
// TBarcode objects, and keeps the scanner's identity and the client's scanner settings.
//
// TCustomScanner holds the state, the commands and the record decoding; TScanner adds the property
// accessors and publishes the port settings and events. Every wait goes through platform::GetClock().

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ComPort.h"
#include "platform/DateTime.h"
#include "scanner/Barcode.h"
#include "scanner/Crc.h"

namespace platform {
class LogFile;
}
namespace pugi {
class xml_document;
}

using platform::TDateTime;

class TCustomScanner;

// Progress of the interrogation: sender, status text, position.
using TScanProgressEvent = std::function<void(TCustomScanner* Sender, const std::string& Text, std::int32_t Position)>;

// A scanner parameter to write: its number (sent as its low 8 bits) and its value (sent as decimal text).
struct TParameterItem {
    std::int32_t Number = 0;
    std::int32_t Value = 0;
};
using TParameter = std::vector<TParameterItem>;

// The command codes of the scanner protocol.
enum TScannerCommand : std::uint8_t {
    cmdInterrogate = 0x01,
    cmdClearBarcodes = 0x02,
    cmdDownloadParameters = 0x03,
    cmdPowerDown = 0x05,
    cmdUploadBarcodes = 0x07,
    cmdUploadParameters = 0x08,
    cmdSetTime = 0x09,
    cmdGetTime = 0x0A,
    cmdGetOSversion = 0x0B,
    cmdGetBarcodeCount = 0x0C,
};

// Opens the serial device that the port map assigns to the port's name ("COM3"). The scanner component's
// port uses it from creation on.
platform::TComPort::TOpener PortMapOpener();

// The complete request frame of a command: code, 0x02, data count (or 0), data, 0x00 after data, CRC-16.
std::string BuildRequestFrame(std::uint8_t Command, const std::string& Data = std::string());

class TCustomScanner {
public:
    TCustomScanner();
    virtual ~TCustomScanner();
    TCustomScanner(const TCustomScanner&) = delete;
    TCustomScanner& operator=(const TCustomScanner&) = delete;

    // --- State shared with the sessions ---------------------------------------------------------------
    std::unique_ptr<platform::TComPort> ComPort;         // owned
    platform::LogFile* LogFile = nullptr;                // attached, never owned
    std::unique_ptr<pugi::xml_document> XMLDocument;     // owned; the envelope is built and read in it
    TDateTime LastPortOperation = 0;                     // start of the latest paced port operation
    std::string SerialNumber;                            // 16 upper-case hex digits after an interrogation
    bool LoggingEnabled = false;
    TScanProgressEvent OnProgress;
    // Asked before each port that a search tries: true ends the search there, as one that found no scanner
    // (the program is ending, and must not wait for the ports that are left first).
    std::function<bool()> SearchStopRequested;

    // --- The ten commands; each expects the port to be open ---------------------------------------------
    bool Cmd_Interrogate();
    bool Cmd_ClearBarcodes();
    bool Cmd_DownloadParameters(std::uint8_t ParameterNumber, const std::string& Value);
    bool Cmd_PowerDown();
    bool Cmd_UploadBarcodes();
    void Cmd_UploadParameters(std::uint8_t ParameterNumber, std::string& Value);
    bool Cmd_SetTime(TDateTime DateTime);
    TDateTime Cmd_GetTime();
    bool Cmd_GetOSversion();
    bool Cmd_GetBarcodeCount();

    // --- Frame and exchange helpers -----------------------------------------------------------------------
    bool CheckReplyCRC(const std::string& Reply) const;
    // Waits until 250 ms have passed since the previous port operation started, then records this one.
    void WaitForPacing();
    // Keeps Text as the last message and, with logging on, adds the record "Location: " + Location.
    void Log(const std::string& Location, const std::string& Text);

    // The outcome texts, translated at the moment of the call.
    static std::string GetMsgSuccess();
    static std::string GetMsgInvalidCommand();
    static std::string GetMsgBadCRCSent();
    static std::string GetMsgBadCharSent();
    static std::string GetMsgBadReply();
    static std::string GetMsgNotAvailable();
    static std::string GetMsgReplyTooShort();
    static std::string GetMsgBadCRCReceived();
    static std::string GetMsgSerialChanged();

    // --- Records ------------------------------------------------------------------------------------------
    // The packed scan time given as eight hex digits; false (and a log record) when it is no valid time.
    bool ScannerToDateTime(const std::string& HexTime, TDateTime& Result);
    // Decodes the bytes of one stream read into a new record of Barcodes; returns the next record's length.
    // Sets *TimeInvalid when the record needs the clock fill.
    std::uint8_t DecodeRecord(const std::string& Bytes, bool* TimeInvalid = nullptr);

    TBarcodes& GetBarcodes() { return *FBarcodes; }
    const TBarcodes& GetBarcodes() const { return *FBarcodes; }

    // --- Identity -----------------------------------------------------------------------------------------
    std::string GetDeviceID() const;
    bool IsKlickerSoftware(const std::string& SoftwareVersion) const;

    // --- Envelope file (scanner/Envelope.cpp) -------------------------------------------------------------
    void WriteXMLFile(const std::string& FileName);
    // Keeps an envelope that cannot be read or extended under a name of its own beside it, logs that, and
    // hands the new name to OnEnvelopeSetAside; Why says what is wrong with it. Returns the new name;
    // throws EEnvelopeFile when the file cannot be renamed.
    std::string SetEnvelopeAside(const std::string& FileName, const std::string& Why);
    // Called with the new name of an unsent envelope that could not be extended and was set aside.
    std::function<void(const std::string& SetAsideName)> OnEnvelopeSetAside;
    // Called before an unsent envelope is set aside, while it still has its name; an exception keeps it
    // there and ends the step that wanted it set aside.
    std::function<void(const std::string& FileName)> BeforeEnvelopeSetAside;

    // --- Sessions (scanner/Sessions.cpp) ------------------------------------------------------------------
    bool FindScanner(const TParameter& Parameters, bool CurrentPortOnly);
    bool TryPort(const std::string& PortName, const TParameter& Parameters);
    bool PowerDownAndClose();
    void ClearScanner();

protected:
    // A command's exchange: the frame goes out unchanged on each of five attempts. The success step
    // decodes a reply that passed the length, CRC and status checks; it returns false with a failure text
    // to fail the attempt.
    struct Exchange {
        const char* Location;
        std::string Frame;
        std::size_t ReplyLength;
        bool CheckCRC;
        std::function<bool(const std::string& Reply, std::string& Failure)> Success;
        std::function<void()> AfterWrite;  // runs when the port took the whole frame, before the read
    };
    bool RunExchange(const Exchange& Command);
    void Fail(const char* Location, const std::string& Text);
    // Reads the upload's record stream after a good header; false when it ended before its 0 length.
    bool ReadRecordStream(std::uint8_t FirstLength);
    // Reads and drops what the port still delivers, until two paced reads in a row bring nothing.
    void DrainPort();

    std::unique_ptr<TBarcodes> FBarcodes;
    std::string FScannerSoftware;
    std::string FScannerOS;
    std::string FDevice;
    std::string FConnectionType;
    std::string FSoftware;
    std::string FLoadDllFileName;
    std::int32_t FProgressMax = 0;
    std::int32_t FProgressPosition = 0;
    std::uint8_t FVolume = 0;
    std::string FLastMessage;
    bool FXMLFileSent = false;
    bool FIsKlicker = false;
    std::string FKlickerIdentificator;
    std::string FKlickerSerialPrefix;
};

class TScanner : public TCustomScanner {
public:
    TScanner() = default;

    void SetLogFile(platform::LogFile* LogFile);
    // The main window's layout of the port: 9600 baud, odd parity without check, one stop bit, eight data
    // bits, no events, 409600 bytes of input buffer, DTR on and RTS off without handshakes, no sync.
    void ApplyPortLayout();

    // --- Properties ---------------------------------------------------------------------------------------
    std::string GetScannerSoftware() const { return FScannerSoftware; }
    std::string GetScannerOS() const { return FScannerOS; }
    std::string DeviceID() const { return GetDeviceID(); }
    std::string GetDevice() const { return FDevice; }
    void SetDevice(const std::string& Value) { FDevice = Value; }
    std::string GetConnectionType() const { return FConnectionType; }
    void SetConnectionType(const std::string& Value) { FConnectionType = Value; }
    std::string GetSoftware() const { return FSoftware; }
    void SetSoftware(const std::string& Value) { FSoftware = Value; }
    std::string GetLoadDllFileName() const { return FLoadDllFileName; }
    void SetLoadDllFileName(const std::string& Value) { FLoadDllFileName = Value; }
    std::int32_t GetProgressMax() const { return FProgressMax; }
    void SetProgressMax(std::int32_t Value) { FProgressMax = Value; }
    std::int32_t GetProgressPosition() const { return FProgressPosition; }
    void SetProgressPosition(std::int32_t Value) { FProgressPosition = Value; }
    std::uint8_t GetVolume() const { return FVolume; }
    void SetVolume(std::uint8_t Value) { FVolume = Value; }
    std::string GetLastMessage() const { return FLastMessage; }
    bool GetXMLFileSent() const { return FXMLFileSent; }
    void SetXMLFileSent(bool Value) { FXMLFileSent = Value; }
    bool GetIsKlicker() const { return FIsKlicker; }
    void SetIsKlicker(bool Value) { FIsKlicker = Value; }
    std::string GetKlickerIdentificator() const { return FKlickerIdentificator; }
    void SetKlickerIdentificator(const std::string& Value) { FKlickerIdentificator = Value; }
    std::string GetKlickerSerialPrefix() const { return FKlickerSerialPrefix; }
    void SetKlickerSerialPrefix(const std::string& Value) { FKlickerSerialPrefix = Value; }

    // --- Published port settings: each one is the port component's own -----------------------------------
    bool GetConnected() const { return ComPort->Connected(); }
    void SetConnected(bool Value) { ComPort->SetConnected(Value); }
    int GetBaudRate() const { return ComPort->BaudRate(); }
    void SetBaudRate(int Value) { ComPort->SetBaudRate(Value); }
    std::string GetPort() const { return ComPort->Port(); }
    void SetPort(const std::string& Value) { ComPort->SetPort(Value); }
    platform::TComParity GetParity() const { return ComPort->Parity(); }
    void SetParity(const platform::TComParity& Value) { ComPort->SetParity(Value); }
    platform::TStopBits GetStopBits() const { return ComPort->StopBits(); }
    void SetStopBits(platform::TStopBits Value) { ComPort->SetStopBits(Value); }
    platform::TDataBits GetDataBits() const { return ComPort->DataBits(); }
    void SetDataBits(platform::TDataBits Value) { ComPort->SetDataBits(Value); }
    bool GetDiscardNull() const { return ComPort->DiscardNull(); }
    void SetDiscardNull(bool Value) { ComPort->SetDiscardNull(Value); }
    std::uint8_t GetEventChar() const { return ComPort->EventChar(); }
    void SetEventChar(std::uint8_t Value) { ComPort->SetEventChar(Value); }
    platform::TComEvents GetEvents() const { return ComPort->Events; }
    void SetEvents(platform::TComEvents Value) { ComPort->Events = Value; }
    platform::TComBuffer GetBuffer() const { return ComPort->Buffer(); }
    void SetBuffer(const platform::TComBuffer& Value) { ComPort->SetBuffer(Value); }
    platform::TComFlowControl GetFlowControl() const { return ComPort->FlowControl(); }
    void SetFlowControl(const platform::TComFlowControl& Value) { ComPort->SetFlowControl(Value); }
    platform::TComTimeouts GetTimeouts() const { return ComPort->Timeouts(); }
    void SetTimeouts(const platform::TComTimeouts& Value) { ComPort->SetTimeouts(Value); }
    platform::TSyncMethod GetSyncMethod() const { return ComPort->SyncMethod(); }
    void SetSyncMethod(platform::TSyncMethod Value) { ComPort->SetSyncMethod(Value); }

    // --- Published port events ----------------------------------------------------------------------------
#define TERVIO_SCANNER_PORT_EVENT(Name, Type)                          \
    platform::Type GetOn##Name() const { return ComPort->On##Name; } \
    void SetOn##Name(platform::Type Value) { ComPort->On##Name = std::move(Value); }
    TERVIO_SCANNER_PORT_EVENT(AfterOpen, TNotifyEvent)
    TERVIO_SCANNER_PORT_EVENT(AfterClose, TNotifyEvent)
    TERVIO_SCANNER_PORT_EVENT(BeforeOpen, TNotifyEvent)
    TERVIO_SCANNER_PORT_EVENT(BeforeClose, TNotifyEvent)
    TERVIO_SCANNER_PORT_EVENT(RxChar, TRxCharEvent)
    TERVIO_SCANNER_PORT_EVENT(RxBuf, TRxBufEvent)
    TERVIO_SCANNER_PORT_EVENT(TxEmpty, TNotifyEvent)
    TERVIO_SCANNER_PORT_EVENT(Break, TNotifyEvent)
    TERVIO_SCANNER_PORT_EVENT(Ring, TNotifyEvent)
    TERVIO_SCANNER_PORT_EVENT(CTSChange, TComSignalEvent)
    TERVIO_SCANNER_PORT_EVENT(DSRChange, TComSignalEvent)
    TERVIO_SCANNER_PORT_EVENT(RLSDChange, TComSignalEvent)
    TERVIO_SCANNER_PORT_EVENT(RxFlag, TNotifyEvent)
    TERVIO_SCANNER_PORT_EVENT(Error, TComErrorEvent)
    TERVIO_SCANNER_PORT_EVENT(Rx80Full, TNotifyEvent)
#undef TERVIO_SCANNER_PORT_EVENT

    // --- Envelope file (scanner/Envelope.cpp) -------------------------------------------------------------
    int XMLBarcodeCount(const std::string& FileName);
    std::string GetClientVersion();
    std::string GetOSVersion();
    std::string GetLoadDllVersion();

    // --- Sessions (scanner/Sessions.cpp) ------------------------------------------------------------------
    // Where the owner of a reading acts between its steps; each is optional. An exception thrown by one
    // ends the reading there, with the port closed and the scanner not cleared.
    struct TReadingHooks {
        // The records are uploaded, their stamps not yet corrected: the owner may delete records that it
        // knows to be saved already.
        std::function<void(TBarcodes& Barcodes)> Uploaded;
        // The corrected records are about to go into the envelope.
        std::function<void(const TBarcodes& Barcodes)> BeforeEnvelopeWrite;
        // The envelope holding them is on the disk; the scanner still holds them too.
        std::function<void()> EnvelopeWritten;
        // The scanner confirmed that its records are cleared.
        std::function<void()> Cleared;
    };
    TReadingHooks ReadingHooks;

    void ListComPorts(std::vector<std::string>& List);
    bool OpenAndInterrogate();
    // ServerTimeTakenAt: the clock's monotonic reading (platform::Clock::MonotonicMs) when ServerTime was
    // taken; unset, the start of this reading. The scanner's clock is set to ServerTime moved on by the time
    // passed since then. After a failed upload LastMessage keeps the upload's failure, whatever the
    // power-down after it reported.
    int ReadBarcodes(const std::string& XMLFile, TDateTime ServerTime,
                     std::optional<std::int64_t> ServerTimeTakenAt = std::nullopt);
    TDateTime ReadScannerTime();
    void ChangeVolume(int Level);
};
