// A 100-record upload from the scanner simulator over a pseudo-terminal in real time, against the pacing
// floor: the number of paced port operations times 250 ms. Counter: wall time as a multiple of the floor
// (aim: 1.02 or less). Takes about half a minute. Run by hand: build/bench/bench_scanner_bench_upload

#include <benchmark/benchmark.h>

#include <chrono>

#include "scanner/Scanner.h"
#include "tools/scanner-sim/PtyScanner.h"

namespace {

constexpr int kRecords = 100;

void BM_UploadOverPty(benchmark::State& state) {
    scannersim::ScannerDevice device;
    for (int i = 0; i < kRecords; ++i)
        device.Records.push_back({0x0B, "400000" + std::to_string(1000000 + i), scannersim::PackTime(2009, 3, 15, 10, i % 60, 0)});
    scannersim::PtyScanner sim(std::move(device));
    double wall_s = 0;
    for (auto _ : state) {
        TScanner scanner;
        scanner.ApplyPortLayout();
        const std::string path = sim.SlavePath();
        scanner.ComPort->SetOpener([path](const platform::TComPort& p) { return platform::OpenSerialDevice(path, p); });
        scanner.SetConnected(true);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = scanner.Cmd_Interrogate() && scanner.Cmd_UploadBarcodes();
        wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok || scanner.GetBarcodes().Count() != kRecords) {
            state.SkipWithError(("upload failed: " + scanner.GetLastMessage()).c_str());
            return;
        }
    }
    // A write and a read for each of the two commands, and one read per record.
    const int paced = 2 + 2 + kRecords;
    const double n = static_cast<double>(state.iterations());
    state.counters["paced_ops"] = paced;
    state.counters["floor_s"] = paced * 0.25;
    state.counters["times_floor"] = wall_s / n / (paced * 0.25);
}
BENCHMARK(BM_UploadOverPty)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
