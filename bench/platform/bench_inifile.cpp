// The key names of a section of 32,000 keys against the bare reading of the same file and splitting it into
// lines, both timed in the same iteration. Counter: our time as a multiple of the bare reading's (aim: a small
// constant, the same at 8,000 keys as at 32,000; a search of the names seen so far grows it with the size).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "support/TempDir.h"

namespace {

void BM_ReadSectionAgainstReadingTheLines(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    testsupport::TempDir dir;
    std::string text = "[Big]\r\n";
    for (int i = 0; i < keys; ++i) text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    dir.write("big.ini", text);
    const platform::IniFile ini(dir.file("big.ini"));

    double ours_s = 0, lines_s = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const auto names = ini.ReadSection("Big");
        ours_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (names.size() != static_cast<std::size_t>(keys)) {
            state.SkipWithError("wrong number of keys");
            return;
        }

        start = std::chrono::steady_clock::now();
        std::string bytes;
        platform::fs::ReadFile(dir.file("big.ini"), bytes);
        const auto lines = platform::SplitLines(bytes);
        benchmark::DoNotOptimize(lines.data());
        lines_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["times_reading_the_lines"] = ours_s / lines_s;
    state.counters["ours_ms"] = ours_s * 1000 / static_cast<double>(state.iterations());
    state.counters["lines_ms"] = lines_s * 1000 / static_cast<double>(state.iterations());
}

BENCHMARK(BM_ReadSectionAgainstReadingTheLines)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
