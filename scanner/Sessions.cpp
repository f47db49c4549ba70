// The scanner sessions: each opens the port, runs its commands and leaves the port closed on every path.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "platform/Clock.h"
#include "platform/PortMap.h"
#include "platform/PortProbe.h"
#include "platform/Text.h"
#include "scanner/Scanner.h"

namespace {

// The scanner keeps its beeper volume in parameter 2.
constexpr std::uint8_t VolumeParameter = 2;
// Just under five minutes: a smaller difference is left to the scanner's clock.
constexpr double ClockCorrectionDays = 0.00347;
constexpr unsigned ClearDelayMs = 50;
// The interrogation counts one progress step for each of its up to five requests.
constexpr std::int32_t ProgressStepsPerPort = 5;

// The level (0 unknown, 1 silent, 2 middle, 3 loud) that a parameter value text "$hh" stands for.
std::uint8_t VolumeLevelOf(const std::string& valueText, bool isKlicker) {
    if (valueText.size() < 2 || valueText[0] != '$') return 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(valueText.c_str() + 1, &end, 16);
    if (end == valueText.c_str() + 1 || *end != '\0') return 0;
    switch (value) {
        case 1: return isKlicker ? 3 : 1;
        case 3: return 2;
        case 4: return isKlicker ? 1 : 3;
        default: return 0;
    }
}

// The parameter value text that sets a level; empty for a level outside 1 to 3.
std::string VolumeValueOf(int level, bool isKlicker) {
    switch (level) {
        case 1: return isKlicker ? "4" : "1";
        case 2: return "3";
        case 3: return isKlicker ? "1" : "4";
        default: return std::string();
    }
}

// Runs a session body on the open port and closes the port whatever happens.
template <typename Body>
auto WithPortClosedAfter(platform::TComPort& port, Body body) -> decltype(body()) {
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            port.Close();
        } else {
            auto result = body();
            port.Close();
            return result;
        }
    } catch (...) {
        port.Close();
        throw;
    }
}

void AppendOpenablePorts(std::vector<std::string>& List) {
    for (const platform::KnownPort& port : platform::KnownPorts()) {
        if (!port.Present || port.Number < 1 || port.Number > platform::MaxPortNumber) continue;
        if (platform::CanOpenDeviceExclusively(port.DevicePath)) List.push_back(platform::PortNameOf(port.Number));
    }
}

}  // namespace

// --- Shared steps ----------------------------------------------------------------------------------------

bool TScanner::OpenAndInterrogate() {
    ComPort->Open();
    return Cmd_Interrogate();
}

bool TCustomScanner::PowerDownAndClose() {
    const bool result = Cmd_PowerDown();
    ComPort->Close();
    return result;
}

// --- Search ----------------------------------------------------------------------------------------------

void TScanner::ListComPorts(std::vector<std::string>& List) { AppendOpenablePorts(List); }

bool TCustomScanner::FindScanner(const TParameter& Parameters, bool CurrentPortOnly) {
    std::vector<std::string> ports;
    AppendOpenablePorts(ports);
    const std::string current = ComPort->Port();
    const auto stopped = [this] { return SearchStopRequested && SearchStopRequested(); };
    for (const std::string& port : ports) {
        if (!platform::SameTextIgnoringCase(port, current)) continue;
        if (stopped()) return false;
        FProgressPosition = 0;
        FProgressMax = ProgressStepsPerPort;
        if (TryPort(port, Parameters)) return true;
        break;
    }
    if (CurrentPortOnly) return false;
    FProgressPosition = 0;
    FProgressMax = ProgressStepsPerPort * static_cast<std::int32_t>(ports.size());
    for (const std::string& port : ports) {
        if (stopped()) return false;
        if (TryPort(port, Parameters)) return true;
    }
    return false;
}

bool TCustomScanner::TryPort(const std::string& PortName, const TParameter& Parameters) {
    ComPort->SetPort(PortName);
    ComPort->Open();
    return WithPortClosedAfter(*ComPort, [&] {
        if (!Cmd_Interrogate()) return false;
        Cmd_GetOSversion();
        Cmd_GetBarcodeCount();

        std::string value;
        Cmd_UploadParameters(VolumeParameter, value);
        const std::uint8_t level = VolumeLevelOf(value, FIsKlicker);
        if (FVolume == 0 || FVolume == level) {
            FVolume = level;
        } else {
            const std::string text = VolumeValueOf(FVolume, FIsKlicker);
            if (!text.empty()) Cmd_DownloadParameters(VolumeParameter, text);
        }

        for (const TParameterItem& item : Parameters)
            Cmd_DownloadParameters(static_cast<std::uint8_t>(item.Number & 0xFF), std::to_string(item.Value));

        return Cmd_PowerDown();
    });
}

// --- Reading ---------------------------------------------------------------------------------------------

int TScanner::ReadBarcodes(const std::string& XMLFile, TDateTime ServerTime, std::optional<std::int64_t> ServerTimeTakenAt) {
    const std::int64_t taken = ServerTimeTakenAt ? *ServerTimeTakenAt : platform::GetClock().MonotonicMs();
    ComPort->Open();
    return WithPortClosedAfter(*ComPort, [&] {
        FBarcodes->Clear();
        if (!OpenAndInterrogate()) return -1;
        const TDateTime scannerTime = Cmd_GetTime();

        const bool uploaded = Cmd_UploadBarcodes();
        // The reading is judged by its upload, not by the steps after it: a failed upload returns 0 like an
        // empty memory, and its failure text must outlive the power-down's success; records read and saved
        // stay a success when the scanner does not answer the power-down.
        const std::string uploadOutcome = FLastMessage;
        if (uploaded) {
            if (ReadingHooks.Uploaded) ReadingHooks.Uploaded(*FBarcodes);
            // When the clock could not be read the difference is unknown: the stamps the scanner packed stay
            // as they are, and only the clock is set.
            const bool setClock = scannerTime == 0 || std::fabs(ServerTime - scannerTime) > ClockCorrectionDays;
            if (setClock && scannerTime != 0) {
                const TDateTime difference = ServerTime - scannerTime;
                for (int i = 0; i < FBarcodes->Count(); ++i) {
                    TBarcode* barcode = FBarcodes->Items(i);
                    if (barcode->TimeStamp != 0) barcode->TimeStamp += difference;
                }
            }
            // A record whose time neither its packed stamp nor the scanner's clock could give was scanned
            // before this reading: the reference time is the best there is.
            for (int i = 0; i < FBarcodes->Count(); ++i) {
                TBarcode* barcode = FBarcodes->Items(i);
                if (barcode->TimeStamp == 0) barcode->TimeStamp = ServerTime;
            }

            // The envelope is on the disk before the scanner forgets the records; a failed write ends the
            // session here and leaves them on the scanner.
            if (FBarcodes->Count() > 0) {
                if (ReadingHooks.BeforeEnvelopeWrite) ReadingHooks.BeforeEnvelopeWrite(*FBarcodes);
                WriteXMLFile(XMLFile);
                if (ReadingHooks.EnvelopeWritten) ReadingHooks.EnvelopeWritten();
            }
            // Only now is the clock set: records that stay on the scanner after a failed write keep the
            // stamps of the uncorrected clock, and the next reading still finds the difference to correct.
            // The reference time has moved on while the scanner was read: a long upload takes half a minute.
            if (setClock) {
                const std::int64_t passed = std::max<std::int64_t>(0, platform::GetClock().MonotonicMs() - taken);
                Cmd_SetTime(ServerTime + platform::MsToDateTime(passed));
            }
            platform::GetClock().Sleep(ClearDelayMs);
            if (Cmd_ClearBarcodes() && ReadingHooks.Cleared) ReadingHooks.Cleared();
        }
        PowerDownAndClose();
        FLastMessage = uploadOutcome;
        return FBarcodes->Count();
    });
}

TDateTime TScanner::ReadScannerTime() {
    ComPort->Open();
    return WithPortClosedAfter(*ComPort, [&] {
        OpenAndInterrogate();
        const TDateTime time = Cmd_GetTime();
        PowerDownAndClose();
        return time;
    });
}

void TScanner::ChangeVolume(int Level) {
    WithPortClosedAfter(*ComPort, [&] {
        if (!OpenAndInterrogate()) return;
        const std::string text = VolumeValueOf(Level, FIsKlicker);
        if (!text.empty() && Cmd_DownloadParameters(VolumeParameter, text)) FVolume = static_cast<std::uint8_t>(Level);
        // The caller judges the volume change, not the power-down after it.
        const std::string outcome = FLastMessage;
        PowerDownAndClose();
        FLastMessage = outcome;
    });
}

void TCustomScanner::ClearScanner() {
    ComPort->Open();
    WithPortClosedAfter(*ComPort, [&] {
        if (Cmd_Interrogate()) {
            Cmd_ClearBarcodes();
            PowerDownAndClose();
        }
    });
}
