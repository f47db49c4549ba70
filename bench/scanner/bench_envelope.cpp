// Extending an unsent envelope of N items by 300 items, as the reading does when the server has not taken
// the envelope yet. The file lives on a memory file system when there is one (/dev/shm), so that the flush
// to the disk costs nothing and the figure is the work of reading, checking and splicing. Aim: under 100 ms
// for N = 10,000, and linear in N. Counter ratio_to_copy: the extension's time against a plain read and
// atomic rewrite of the same file in the same iteration (the floor of any whole-file replacement).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "scanner/Scanner.h"

namespace {

std::filesystem::path MakeFolder() {
    const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    auto folder = base / ("tervio-bench-envelope-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

void Fill(TScanner& scanner, int count, const std::string& prefix) {
    scanner.GetBarcodes().Clear();
    for (int i = 0; i < count; ++i) {
        auto b = std::make_unique<TBarcode>();
        b->Symbology = "EAN-13";
        b->Barcode = prefix + std::to_string(4006381333931LL + i);
        b->TimeStamp = platform::EncodeDateTime(2009, 3, 15, 14, 30, 45) + i / 86400.0;
        scanner.GetBarcodes().Add(std::move(b));
    }
}

void BM_ExtendUnsentEnvelope(benchmark::State& state) {
    const auto folder = MakeFolder();
    const std::string file = (folder / "qelXMLFile.xml").string();
    const std::string copy = (folder / "copy.xml").string();
    TScanner scanner;
    scanner.SerialNumber = "12AB34CD56EF789A";
    Fill(scanner, static_cast<int>(state.range(0)), "\xE4&");
    scanner.WriteXMLFile(file);
    std::string base;
    platform::fs::ReadFile(file, base);
    Fill(scanner, 300, "new");

    double extend = 0, reference = 0;
    for (auto _ : state) {
        platform::fs::WriteFileAtomic(file, base);
        const auto t0 = std::chrono::steady_clock::now();
        scanner.WriteXMLFile(file);
        const auto t1 = std::chrono::steady_clock::now();
        std::string bytes;
        platform::fs::ReadFile(file, bytes);
        platform::fs::WriteFileAtomic(copy, bytes, true);
        const auto t2 = std::chrono::steady_clock::now();
        const double e = std::chrono::duration<double>(t1 - t0).count();
        extend += e;
        reference += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(e);
    }
    state.counters["ratio_to_copy"] = reference > 0 ? extend / reference : 0;
    state.counters["file_bytes"] = static_cast<double>(base.size());
    state.SetComplexityN(state.range(0));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ExtendUnsentEnvelope)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
