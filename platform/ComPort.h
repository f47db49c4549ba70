#pragma once
// The serial-port component: settings, the fifteen port events, and an open connection through which
// bytes go out and come in. Reads never wait: they return what has arrived, possibly nothing. Writes wait
// at most the write time-out. Where the bytes go is a ComConnection, so that the scanner link can run on a
// real device or on an in-memory one in tests.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

// Every failure of the port: open, settings, clear, write, read.
class EComPort : public std::runtime_error {
public:
    explicit EComPort(const std::string& message, int code = 0) : std::runtime_error(message), code_(code) {}
    // The system's error number, 0 when there is none.
    int Code() const { return code_; }

private:
    int code_;
};

enum class TParityBits { prNone, prOdd, prEven, prMark, prSpace };
struct TComParity {
    TParityBits Bits = TParityBits::prNone;
    bool Check = false;
    bool Replace = false;
    std::uint8_t ReplaceChar = 0;
    bool operator==(const TComParity&) const = default;
};

enum class TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum class TDataBits { dbFive, dbSix, dbSeven, dbEight };
enum class TDTRFlowControl { dtrDisable, dtrEnable, dtrHandshake };
enum class TRTSFlowControl { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };
enum class TSyncMethod { smThreadSync, smWindowSync, smNone };

// The port events, as bits of a TComEvents set.
enum TComEvent : std::uint32_t {
    evRxChar = 1u << 0,
    evTxEmpty = 1u << 1,
    evRxFlag = 1u << 2,
    evRing = 1u << 3,
    evBreak = 1u << 4,
    evCTS = 1u << 5,
    evDSR = 1u << 6,
    evError = 1u << 7,
    evRLSD = 1u << 8,
    evRx80Full = 1u << 9,
};
using TComEvents = std::uint32_t;

struct TComBuffer {
    int InputSize = 1024;
    int OutputSize = 1024;
    bool operator==(const TComBuffer&) const = default;
};

struct TComFlowControl {
    bool OutCTSFlow = false;
    bool OutDSRFlow = false;
    TDTRFlowControl ControlDTR = TDTRFlowControl::dtrDisable;
    TRTSFlowControl ControlRTS = TRTSFlowControl::rtsDisable;
    bool XonXoffOut = false;
    bool XonXoffIn = false;
    bool DSRSensitivity = false;
    bool TxContinueOnXoff = false;
    std::uint8_t XonChar = 0x11;
    std::uint8_t XoffChar = 0x13;
    bool operator==(const TComFlowControl&) const = default;
};

// Read time-outs of -1 / 0 / 0 make a read return at once with what has arrived.
// A write may take WriteTotalMultiplier ms per byte plus WriteTotalConstant ms.
struct TComTimeouts {
    int ReadInterval = -1;
    int ReadTotalMultiplier = 0;
    int ReadTotalConstant = 0;
    int WriteTotalMultiplier = 100;
    int WriteTotalConstant = 1000;
    bool operator==(const TComTimeouts&) const = default;
};

enum class TComSignal { csCTS, csDSR, csRLSD };
using TComErrors = std::uint32_t;

class TComPort;
using TNotifyEvent = std::function<void(TComPort* Sender)>;
using TRxCharEvent = std::function<void(TComPort* Sender, int Count)>;
using TRxBufEvent = std::function<void(TComPort* Sender, const void* Buffer, int Count)>;
using TComSignalEvent = std::function<void(TComPort* Sender, bool OnOff)>;
using TComErrorEvent = std::function<void(TComPort* Sender, TComErrors Errors)>;

// One open device. Every operation raises EComPort on failure.
class ComConnection {
public:
    virtual ~ComConnection() = default;
    // Discards what has arrived and not been read; what is still on its way is not touched.
    virtual void ClearInput() = 0;
    // Returns the number of bytes the device took within timeout_ms.
    virtual std::size_t Write(const std::uint8_t* data, std::size_t count, unsigned timeout_ms) = 0;
    // Returns at once with at most count bytes that have arrived, possibly none.
    virtual std::size_t Read(std::uint8_t* data, std::size_t count) = 0;
};

// Opens a serial device by its path with the port's settings (the Linux side: ComPort_linux.cpp). The device
// is held exclusively until the connection is destroyed.
std::unique_ptr<ComConnection> OpenSerialDevice(const std::string& device_path, const TComPort& settings);

class TComPort {
public:
    // Where a connection comes from: in the programs, the device that the port map gives the port name
    // (the scanner component installs that opener); tests hand in an in-memory device or a pseudo-terminal.
    // Without an opener, Open fails.
    using TOpener = std::function<std::unique_ptr<ComConnection>(const TComPort& port)>;

    TComPort();
    ~TComPort();
    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;

    // Opening an open port and closing a closed one do nothing.
    void Open();
    void Close();
    bool Connected() const { return connection_ != nullptr; }
    void SetConnected(bool value);

    // Settings. Changing one on an open port closes the port and opens it again with the new value.
    const std::string& Port() const { return port_; }
    void SetPort(const std::string& value);
    int BaudRate() const { return baud_rate_; }
    void SetBaudRate(int value);
    TComParity Parity() const { return parity_; }
    void SetParity(const TComParity& value);
    TStopBits StopBits() const { return stop_bits_; }
    void SetStopBits(TStopBits value);
    TDataBits DataBits() const { return data_bits_; }
    void SetDataBits(TDataBits value);
    bool DiscardNull() const { return discard_null_; }
    void SetDiscardNull(bool value);
    std::uint8_t EventChar() const { return event_char_; }
    void SetEventChar(std::uint8_t value);
    TComBuffer Buffer() const { return buffer_; }
    void SetBuffer(const TComBuffer& value);
    TComFlowControl FlowControl() const { return flow_control_; }
    void SetFlowControl(const TComFlowControl& value);
    TComTimeouts Timeouts() const { return timeouts_; }
    void SetTimeouts(const TComTimeouts& value);
    TSyncMethod SyncMethod() const { return sync_method_; }
    void SetSyncMethod(TSyncMethod value);
    // The event set is plain data: this component runs no event thread and raises none of the events.
    TComEvents Events = 0;

    // Port traffic; each raises EComPort on a closed port or a device failure.
    void ClearInput();
    std::size_t Write(const void* data, std::size_t count);
    std::size_t WriteStr(const std::string& bytes) { return Write(bytes.data(), bytes.size()); }
    std::size_t Read(void* data, std::size_t count);
    // Appends what arrived (at most count bytes) to bytes and returns the number appended.
    std::size_t ReadStr(std::string& bytes, std::size_t count);

    // The write time-out for a number of bytes, in ms.
    unsigned WriteTimeoutFor(std::size_t count) const;

    void SetOpener(TOpener opener) { opener_ = std::move(opener); }

    TNotifyEvent OnAfterOpen, OnAfterClose, OnBeforeOpen, OnBeforeClose;
    TRxCharEvent OnRxChar;
    TRxBufEvent OnRxBuf;
    TNotifyEvent OnTxEmpty, OnBreak, OnRing;
    TComSignalEvent OnCTSChange, OnDSRChange, OnRLSDChange;
    TNotifyEvent OnRxFlag;
    TComErrorEvent OnError;
    TNotifyEvent OnRx80Full;

private:
    void Reopen();
    ComConnection& Require();

    std::string port_ = "COM1";
    int baud_rate_ = 9600;
    TComParity parity_;
    TStopBits stop_bits_ = TStopBits::sbOneStopBit;
    TDataBits data_bits_ = TDataBits::dbEight;
    bool discard_null_ = false;
    std::uint8_t event_char_ = 0;
    TComBuffer buffer_;
    TComFlowControl flow_control_;
    TComTimeouts timeouts_;
    TSyncMethod sync_method_ = TSyncMethod::smThreadSync;
    TOpener opener_;
    std::unique_ptr<ComConnection> connection_;
};

}  // namespace platform
