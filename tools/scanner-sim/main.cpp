// scanner-sim: a scanner on a pseudo-terminal for the demo and for tests that run the programs.
// It prints the device path of the pseudo-terminal on its first line of output and serves until it is
// interrupted. With --port COMn it also puts the link COMn (to that device) into the folder that
// --com-dir or TERVIO_COM_DIR names, and removes it again at the end.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tools/scanner-sim/PtyScanner.h"

using namespace scannersim;

namespace {

// Builds a simulated scanner from command-line options, hands it to a PtyScanner and then waits
// for SIGINT or SIGTERM. main first sets the device clock from the local time, then applies each
// option in turn, so a later --clock replaces it and every --fault adds one more fault. Records
// are generated only after all options are read, so their date follows the final clock. The signal
// handler only sets stop_requested; the wait loop then stops the scanner and removes any port
// link.
volatile sig_atomic_t stop_requested = 0;
void OnSignal(int) { stop_requested = 1; }

void Usage() {
    std::cerr <<
        "usage: scanner-sim [options]\n"
        "  --port COMn            put a link COMn to the pseudo-terminal into the port folder\n"
        "  --com-dir DIR          the port folder (default: $TERVIO_COM_DIR)\n"
        "  --serial HEX16         serial number, 16 hex digits\n"
        "  --software TEXT        software version (8 characters; a Klicker's carries its mark)\n"
        "  --os TEXT              operating-system version (8 characters)\n"
        "  --records N            N generated records (EAN-13, scanned a minute apart)\n"
        "  --invalid-times K      the first K records carry the invalid packed time 0\n"
        "  --clock YYYYMMDDhhmmss the scanner's clock (default: the local time)\n"
        "  --param N=V            parameter N holds V (parameter 2 is the beeper volume)\n"
        "  --fault SPEC           silence | short | long | badcrc | status=V | refused | changed-serial |\n"
        "                         invalid-clock | stream-stops=AFTER[,PARTIAL] | stream-pause=AFTER,MS\n"
        "                         followed by @CMD (hex command code) and/or xTIMES (0 = for ever)\n";
}

// take cuts the text after a mark out of spec and puts back any later @ or x part, so both suffix
// orders work: "status=5@1Ax3" gives times "3", command 0x1A and spec "status=5", and
// "badcrcx2@10" gives times "2" and command 0x10.
bool ParseFault(std::string spec, Fault& f) {
    auto take = [&spec](char mark) -> std::string {
        const auto p = spec.find(mark);
        if (p == std::string::npos) return {};
        std::string rest = spec.substr(p + 1);
        spec.erase(p);
        const auto end = rest.find_first_of("@x");
        if (end != std::string::npos) {
            spec += rest.substr(end);
            rest.erase(end);
        }
        return rest;
    };
    const std::string times = take('x');
    const std::string command = take('@');
    if (!command.empty()) f.Command = static_cast<int>(std::strtol(command.c_str(), nullptr, 16));
    // A count of 0 (or text atoi cannot read) becomes -1, which the usage text calls for ever.
    if (!times.empty()) f.Times = std::atoi(times.c_str()) == 0 ? -1 : std::atoi(times.c_str());
    const auto eq = spec.find('=');
    const std::string name = spec.substr(0, eq);
    const std::string arg = eq == std::string::npos ? "" : spec.substr(eq + 1);
    const auto comma = arg.find(',');
    const int a1 = std::atoi(arg.c_str());
    // Without a comma the second argument is 0, so "stream-stops=4" stops after 4 records with 0
    // partial bytes.
    const int a2 = comma == std::string::npos ? 0 : std::atoi(arg.c_str() + comma + 1);
    if (name == "silence") f.Kind = FaultKind::Silence;
    else if (name == "short") f.Kind = FaultKind::ShortReply;
    else if (name == "long") f.Kind = FaultKind::LongReply;
    else if (name == "badcrc") f.Kind = FaultKind::BadCRC;
    else if (name == "status") { f.Kind = FaultKind::Status; f.StatusValue = static_cast<std::uint8_t>(a1); }
    else if (name == "refused") f.Kind = FaultKind::Refused;
    else if (name == "changed-serial") f.Kind = FaultKind::ChangedSerial;
    else if (name == "invalid-clock") f.Kind = FaultKind::InvalidClock;
    else if (name == "stream-stops") { f.Kind = FaultKind::StreamStops; f.AfterRecords = a1; f.PartialBytes = a2; }
    else if (name == "stream-pause") { f.Kind = FaultKind::StreamPause; f.AfterRecords = a1; f.PauseMs = a2; }
    else return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ScannerDevice device;
    // Counts seconds of the monotonic clock, which stays steady if the wall clock is changed while
    // the program runs.
    device.RunningSeconds = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    {
        const std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        // tm_year counts from 1900 and tm_mon from 0, so both are shifted before SetClock.
        device.SetClock(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    }
    std::string port;
    const char* env_dir = std::getenv("TERVIO_COM_DIR");
    std::string com_dir = env_dir ? env_dir : "";
    int records = 0, invalid = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            Usage();
            return 0;
        }
        // Every option except --help takes a value, so a final option with no value ends with
        // usage and exit code 2.
        if (i + 1 >= argc) {
            Usage();
            return 2;
        }
        const std::string val = argv[++i];
        if (opt == "--port") port = val;
        else if (opt == "--com-dir") com_dir = val;
        else if (opt == "--serial" && val.size() == 16) {
            // Each pair of hex digits becomes one byte: "0123456789ABCDEF" gives 0x01, 0x23 …
            // 0xEF.
            for (int b = 0; b < 8; ++b)
                device.Serial[b] = static_cast<std::uint8_t>(std::strtoul(val.substr(2 * b, 2).c_str(), nullptr, 16));
        } else if (opt == "--software") device.Software = val;
        else if (opt == "--os") device.OS = val;
        else if (opt == "--records") records = std::atoi(val.c_str());
        else if (opt == "--invalid-times") invalid = std::atoi(val.c_str());
        else if (opt == "--clock" && val.size() == 14) {
            // Cuts the value into fields of 4,2,2,2,2,2 digits at offsets 0,4,6,8,10,12.
            auto f = [&val](int p, int n) { return std::atoi(val.substr(p, n).c_str()); };
            device.SetClock(f(0, 4), f(4, 2), f(6, 2), f(8, 2), f(10, 2), f(12, 2));
        } else if (opt == "--param" && val.find('=') != std::string::npos) {
            // atoi stops at '=', so "2=7" sets parameter 2 to 7.
            device.Parameters[static_cast<std::uint8_t>(std::atoi(val.c_str()))] =
                static_cast<std::uint8_t>(std::atoi(val.c_str() + val.find('=') + 1));
        } else if (opt == "--fault") {
            Fault f;
            if (!ParseFault(val, f)) {
                std::cerr << "scanner-sim: unknown fault " << val << "\n";
                return 2;
            }
            device.AddFault(f);
        } else {
            Usage();
            return 2;
        }
    }
    for (int i = 0; i < records; ++i) {
        SimRecord r;
        r.Code = 0x0B;
        char digits[16];
        // 1000000+i padded to 11 digits after "40" gives 13 digits: i=0 gives "4000001000000".
        std::snprintf(digits, sizeof digits, "40%011d", 1000000 + i);
        r.Barcode = digits;
        // i=75 gives 09:15. Hours cycle 8 to 19 and each hour holds 60 records.
        const int minute = i % 60, hour = 8 + (i / 60) % 12;
        // The date comes from ClockBytes 5, 4 and 3, with 2000 added to the first.
        r.PackedTime = i < invalid ? 0 : PackTime(2000 + device.ClockBytes[5], device.ClockBytes[4], device.ClockBytes[3], hour, minute, 0);
        device.Records.push_back(r);
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    // device is moved into the scanner and is not used again.
    PtyScanner scanner(std::move(device));
    std::filesystem::path link;
    if (!port.empty()) {
        if (com_dir.empty()) {
            std::cerr << "scanner-sim: --port needs --com-dir or TERVIO_COM_DIR\n";
            return 2;
        }
        link = std::filesystem::path(com_dir) / port;
        std::error_code ec;
        std::filesystem::create_directories(com_dir, ec);
        // A link left behind by an earlier run is removed first. Its error, and that of
        // create_directories, are ignored because create_symlink resets ec.
        std::filesystem::remove(link, ec);
        std::filesystem::create_symlink(scanner.SlavePath(), link, ec);
        if (ec) {
            std::cerr << "scanner-sim: cannot create " << link << ": " << ec.message() << "\n";
            return 1;
        }
    }
    // std::endl flushes, so a test reading the first line gets the path at once.
    std::cout << scanner.SlavePath() << std::endl;
    while (!stop_requested) ::pause();
    scanner.Stop();
    if (!link.empty()) {
        std::error_code ec;
        std::filesystem::remove(link, ec);
    }
    return 0;
}
