/*
 * Joins a ScannerDevice to the platform's port interface without real hardware. Each connection
 * the opener makes forwards clears, writes and reads to this one line. The line passes written
 * bytes to the device and queues every reply byte with its arrival time on the platform clock, and
 * a read takes only bytes whose time has come. Each operation, failed ones included, is appended
 * to Ops, and the public fault counters are used up one operation at a time.
 */
#include "tools/scanner-sim/MemoryLine.h"

#include <algorithm>

#include "platform/Clock.h"

namespace scannersim {

namespace {

class MemoryConnection final : public platform::ComConnection {
public:
    // Holds a reference, so the line must outlive every connection its opener hands out.
    explicit MemoryConnection(MemoryLine& line) : line_(line) {}
    void ClearInput() override { line_.Clear(); }
    std::size_t Write(const std::uint8_t* data, std::size_t count, unsigned) override { return line_.Write(data, count); }
    std::size_t Read(std::uint8_t* data, std::size_t count) override { return line_.Read(data, count); }

private:
    MemoryLine& line_;
};

}  // namespace

platform::TComPort::TOpener MemoryLine::Opener() {
    return [this](const platform::TComPort&) -> std::unique_ptr<platform::ComConnection> {
        Open();
        return std::make_unique<MemoryConnection>(*this);
    };
}

std::int64_t MemoryLine::NowMs() { return platform::DateTimeToMs(platform::GetClock().Now()); }

std::vector<std::string> MemoryLine::Writes() const {
    std::vector<std::string> w;
    for (const Op& op : Ops)
        if (op.Kind == 'W') w.push_back(op.Bytes);
    return w;
}

// A port opened afresh has an empty input buffer.
void MemoryLine::Open() {
    ++Opens;
    // Only bytes whose time has passed are dropped; a reply still on its way stays queued and
    // turns up after the open.
    const std::int64_t now = NowMs();
    while (!incoming_.empty() && incoming_.front().first <= now) incoming_.pop_front();
}

void MemoryLine::Clear() {
    const std::int64_t now = NowMs();
    // The operation is logged before any fault is raised, so Ops also shows failed attempts; a
    // failed write is logged with no bytes.
    Ops.push_back({'C', now, {}, 0});
    if (FailClears > 0) {
        --FailClears;
        throw platform::EComPort("Clearing the input buffer failed", 5);
    }
    while (!incoming_.empty() && incoming_.front().first <= now) incoming_.pop_front();
}

std::size_t MemoryLine::Write(const std::uint8_t* data, std::size_t count) {
    const std::int64_t now = NowMs();
    if (FailWrites > 0) {
        --FailWrites;
        Ops.push_back({'W', now, {}, 0});
        throw platform::EComPort("Writing to the com port failed", 5);
    }
    std::size_t taken = count;
    // A short write keeps back the last byte: for a count of 5 the device gets 4 bytes and the
    // port is told 4.
    if (ShortWrites > 0 && taken > 0) {
        --ShortWrites;
        --taken;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), taken);
    Ops.push_back({'W', now, bytes, 0});
    // The scanner forgets a request left unfinished for a while, as it does on a real line.
    if (device_.HasPartialRequest() && now - last_write_ms_ > 200) device_.ResetInput();
    last_write_ms_ = now;
    // Replies queue behind any byte still on its way, so they never overtake one another: with the
    // last queued byte due at now+30 and chunks delayed 0 and 100, they arrive at now+30 and
    // now+130.
    std::int64_t at = std::max(now, incoming_.empty() ? now : incoming_.back().first);
    for (const Chunk& chunk : device_.Receive(bytes)) {
        at += chunk.DelayMs;
        for (char c : chunk.Bytes) incoming_.emplace_back(at, c);
    }
    return taken;
}

std::size_t MemoryLine::Read(std::uint8_t* data, std::size_t count) {
    const std::int64_t now = NowMs();
    // ReadsBeforeFailure only counts down while FailReads is set: with FailReads 1 and
    // ReadsBeforeFailure 2, two reads succeed and the third throws.
    if (FailReads > 0 && ReadsBeforeFailure > 0) {
        --ReadsBeforeFailure;
    } else if (FailReads > 0) {
        --FailReads;
        Ops.push_back({'R', now, {}, count});
        throw platform::EComPort("Reading from the com port failed", 5);
    }
    std::string got;
    // A read never waits; it returns what has arrived, up to count, possibly nothing.
    while (got.size() < count && !incoming_.empty() && incoming_.front().first <= now) {
        got.push_back(incoming_.front().second);
        incoming_.pop_front();
    }
    std::copy(got.begin(), got.end(), data);
    Ops.push_back({'R', now, got, count});
    return got.size();
}

}  // namespace scannersim
