// Unpacking a 50 MB MSZIP cabinet made by gcab: our unpacking against `gcab -x` of the same cabinet, both
// timed in the same iteration. Counter: our time as a multiple of gcab's (aim: 1.2 or less).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "platform/CabFile.h"
#include "support/Cabinets.h"
#include "support/TempDir.h"

namespace {

constexpr std::size_t kSize = 50u * 1000 * 1000;

// Program-like bytes: runs of repeated words broken by noise, so that deflate has work on both.
std::string ProgramLikeBytes() {
    std::string bytes(kSize, '\0');
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < kSize; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = (i / 64) % 3 == 0 ? static_cast<char>(state >> 24) : static_cast<char>("tervio"[i % 6]);
    }
    return bytes;
}

void BM_UnpackAgainstGcab(benchmark::State& state) {
    testsupport::TempDir src, ours, theirs;
    if (!testsupport::MakeCabinet(src.file("big.cab"), {{"big.bin", ProgramLikeBytes()}})) {
        state.SkipWithError("gcab could not make the cabinet");
        return;
    }
    double ours_s = 0, gcab_s = 0;
    for (auto _ : state) {
        std::filesystem::remove(ours.file("big.bin"));
        std::filesystem::remove(theirs.file("big.bin"));
        auto start = std::chrono::steady_clock::now();
        platform::cab::ExtractReport report;
        if (!platform::cab::ExtractCabinet(src.file("big.cab"), ours.folder(), &report)) {
            state.SkipWithError(report.Error.c_str());
            return;
        }
        ours_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        start = std::chrono::steady_clock::now();
        if (testsupport::RunProgram({"gcab", "-x", "-C", theirs.path().string(), src.file("big.cab")}) != 0) {
            state.SkipWithError("gcab -x failed");
            return;
        }
        gcab_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ours_s"] = ours_s / static_cast<double>(state.iterations());
    state.counters["gcab_s"] = gcab_s / static_cast<double>(state.iterations());
    state.counters["times_gcab"] = ours_s / gcab_s;
}

BENCHMARK(BM_UnpackAgainstGcab)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
