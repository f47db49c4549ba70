/*
 * Implements TComPort: settings are kept in the object, and Open asks the opener given by
 * SetOpener for the ComConnection it then holds. All traffic goes through Require, which throws
 * EComPort while no connection is held. Setters of device settings reopen an open port so that the
 * new value reaches the device. Time-outs and the sync method are only stored. The destructor runs
 * Close, which does nothing on a closed port.
 */
#include "platform/ComPort.h"

namespace platform {

TComPort::TComPort() = default;

TComPort::~TComPort() { Close(); }

void TComPort::Open() {
    if (connection_) return;
    if (!opener_) throw EComPort("Unable to open com port " + port_ + ": no device is assigned to it");
    connection_ = opener_(*this);
    // An opener that returns null also fails, leaving connection_ empty so that Connected stays
    // false.
    if (!connection_) throw EComPort("Unable to open com port " + port_);
}

void TComPort::Close() { connection_.reset(); }

void TComPort::SetConnected(bool value) {
    if (value)
        Open();
    else
        Close();
}

// A setting takes effect on an open port by opening it again, which also applies it to the device.
void TComPort::Reopen() {
    // On a closed port nothing is reopened; the stored value is used at the next Open.
    if (!connection_) return;
    Close();
    Open();
}

void TComPort::SetPort(const std::string& value) {
    if (value == port_) return;
    port_ = value;
    Reopen();
}

// Setting the value already held returns early, so an open connection is kept rather than
// reopened.
#define TERVIO_COMPORT_SETTER(Name, Type, member) \
    void TComPort::Set##Name(Type value) {        \
        if (value == member) return;              \
        member = value;                           \
        Reopen();                                 \
    }
TERVIO_COMPORT_SETTER(BaudRate, int, baud_rate_)
TERVIO_COMPORT_SETTER(Parity, const TComParity&, parity_)
TERVIO_COMPORT_SETTER(StopBits, TStopBits, stop_bits_)
TERVIO_COMPORT_SETTER(DataBits, TDataBits, data_bits_)
TERVIO_COMPORT_SETTER(DiscardNull, bool, discard_null_)
TERVIO_COMPORT_SETTER(EventChar, std::uint8_t, event_char_)
TERVIO_COMPORT_SETTER(Buffer, const TComBuffer&, buffer_)
TERVIO_COMPORT_SETTER(FlowControl, const TComFlowControl&, flow_control_)
#undef TERVIO_COMPORT_SETTER

// Time-outs and the sync method are read at each operation; nothing to apply to the device.
void TComPort::SetTimeouts(const TComTimeouts& value) { timeouts_ = value; }
void TComPort::SetSyncMethod(TSyncMethod value) { sync_method_ = value; }

ComConnection& TComPort::Require() {
    if (!connection_) throw EComPort("Com port " + port_ + " is not open");
    return *connection_;
}

void TComPort::ClearInput() { Require().ClearInput(); }

unsigned TComPort::WriteTimeoutFor(std::size_t count) const {
    // Computed in long long before narrowing; with the defaults of 100 ms per byte plus 1000 ms, 5
    // bytes give 1500 ms, and a total of zero or less gives 0.
    const long long ms = static_cast<long long>(timeouts_.WriteTotalMultiplier) * static_cast<long long>(count) +
                         timeouts_.WriteTotalConstant;
    return ms <= 0 ? 0u : static_cast<unsigned>(ms);
}

std::size_t TComPort::Write(const void* data, std::size_t count) {
    ComConnection& c = Require();
    return c.Write(static_cast<const std::uint8_t*>(data), count, WriteTimeoutFor(count));
}

std::size_t TComPort::Read(void* data, std::size_t count) {
    return Require().Read(static_cast<std::uint8_t*>(data), count);
}

std::size_t TComPort::ReadStr(std::string& bytes, std::size_t count) {
    const std::size_t old = bytes.size();
    // The string grows first so that Read fills it in place; old 3, count 10, got 4 leaves 7
    // bytes, and a throwing Read restores the old 3.
    bytes.resize(old + count);
    std::size_t got = 0;
    try {
        got = Read(bytes.data() + old, count);
    } catch (...) {
        bytes.resize(old);
        throw;
    }
    bytes.resize(old + got);
    return got;
}

}  // namespace platform
