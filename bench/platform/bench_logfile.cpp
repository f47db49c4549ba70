// A log read back at start: 16 MiB of nothing but line feeds against 16 MiB of records, side by side in each
// iteration, each read in a process of its own so that its peak memory is its own. The reader keeps the
// newest 2 MiB of records; of a file without records it reads at most eight times that, 16 MiB.
// Counters: both times in ms and both peak growths in MiB, "time_ratio" and "memory_ratio" (line feeds as a
// multiple of records; aim: a small constant, not the number of lines), and "feeds_memory_per_byte_read", the
// peak growth of the line-feed file per byte read (aim: 2 or less).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <string>

#include "platform/LogFile.h"
#include "support/TempDir.h"

namespace {

constexpr std::size_t FileBytes = std::size_t{16} << 20;

struct Reading {
    double seconds = 0;
    double peakMiB = 0;
    bool ok = false;
};

// Sets the log's file in a child process: how long that took, and how far the child's peak memory grew.
Reading ReadInChild(const std::string& path) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t child = ::fork();
    if (child < 0) return {};
    if (child == 0) {
        ::close(out[0]);
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const long before = usage.ru_maxrss;
        const auto start = std::chrono::steady_clock::now();
        platform::LogFile log;
        log.SetFileName(path);
        Reading reading;
        reading.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ::getrusage(RUSAGE_SELF, &usage);
        reading.peakMiB = static_cast<double>(usage.ru_maxrss - before) / 1024;
        reading.ok = !log.Records().empty();
        const bool written = ::write(out[1], &reading, sizeof reading) == sizeof reading;
        ::_exit(written ? 0 : 1);
    }
    ::close(out[1]);
    Reading reading;
    if (::read(out[0], &reading, sizeof reading) != sizeof reading) reading.ok = false;
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    return reading;
}

void BM_LineFeedsAgainstRecords(benchmark::State& state) {
    testsupport::TempDir dir;
    // Written a line at a time: this process's own peak, which the children inherit, stays small.
    {
        std::ofstream feeds(dir.file("feeds.txt"), std::ios::binary);
        for (std::size_t i = 0; i < FileBytes; ++i) feeds.put('\n');
        feeds << "[last]t>d\r\n";  // a reader that drops everything shows as an error
        std::ofstream records(dir.file("records.txt"), std::ios::binary);
        const std::string line = "[17.12.2026 20:13:16]Location: Cmd_Interrogate>port COM3 answered after 250 ms\r\n";
        for (std::size_t size = 0; size < FileBytes; size += line.size()) records << line;
    }

    double feeds_s = 0, records_s = 0, feeds_mib = 0, records_mib = 0;
    for (auto _ : state) {
        const Reading feeds = ReadInChild(dir.file("feeds.txt"));
        const Reading kept = ReadInChild(dir.file("records.txt"));
        if (!feeds.ok || !kept.ok) {
            state.SkipWithError("a file was not read back");
            return;
        }
        feeds_s += feeds.seconds;
        records_s += kept.seconds;
        feeds_mib += feeds.peakMiB;
        records_mib += kept.peakMiB;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["feeds_ms"] = feeds_s / n * 1000;
    state.counters["records_ms"] = records_s / n * 1000;
    state.counters["feeds_peak_MiB"] = feeds_mib / n;
    state.counters["records_peak_MiB"] = records_mib / n;
    state.counters["time_ratio"] = feeds_s / records_s;
    state.counters["memory_ratio"] = feeds_mib / records_mib;
    state.counters["feeds_memory_per_byte_read"] = feeds_mib / n / 16;
}

BENCHMARK(BM_LineFeedsAgainstRecords)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
