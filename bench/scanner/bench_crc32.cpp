// FileCRC32 over a 256 MiB file against the one-look-up-per-byte table and against zlib's own crc32 over the
// same bytes in memory, all three timed in the same iteration, with identical results required.
// Counters: speed-up over the byte table (aim: 8 or more) and time as a multiple of zlib's in memory
// (aim: 1.5 or less). Run by hand: build/bench/bench_scanner_bench_crc32

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "scanner/Crc.h"
#include "support/TempDir.h"

namespace {

constexpr std::size_t kSize = 256u * 1024 * 1024;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_FileCRC32(benchmark::State& state) {
    testsupport::TempDir dir;
    std::string bytes(kSize, '\0');
    std::uint32_t x = 2463534242u;
    for (std::size_t i = 0; i < kSize; i += 4) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        bytes[i] = static_cast<char>(x), bytes[i + 1] = static_cast<char>(x >> 8);
        bytes[i + 2] = static_cast<char>(x >> 16), bytes[i + 3] = static_cast<char>(x >> 24);
    }
    const std::string path = dir.file("big.bin");
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::vector<std::uint8_t> buffer(FileCRC32BlockSize);
    std::int64_t count = 0;
    int io = 0;
    FileCRC32(path, buffer.data(), count, io);  // the file into the page cache

    double file_s = 0, table_s = 0, zlib_s = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const std::uint32_t from_file = FileCRC32(path, buffer.data(), count, io);
        file_s += Seconds(start);

        start = std::chrono::steady_clock::now();
        std::uint32_t table = 0;
        for (std::size_t done = 0; done < kSize; done += FileCRC32BlockSize) {
            const std::size_t n = std::min(FileCRC32BlockSize, kSize - done);
            UpdateCRC32(bytes.data() + done, static_cast<std::uint16_t>(n), table);
        }
        table_s += Seconds(start);

        start = std::chrono::steady_clock::now();
        const uLong standard = crc32_z(0xFFFFFFFFul, reinterpret_cast<const Bytef*>(bytes.data()), kSize);
        zlib_s += Seconds(start);
        // zlib's value with the complements undone is this system's variant.
        const std::uint32_t from_zlib = static_cast<std::uint32_t>(~standard);

        if (io != 0 || count != static_cast<std::int64_t>(kSize) || from_file != table || from_zlib != table) {
            state.SkipWithError("the three CRC values differ");
            return;
        }
        benchmark::DoNotOptimize(table);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["file_MiBps"] = 256.0 * n / file_s;
    state.counters["speedup_vs_table"] = table_s / file_s;
    state.counters["times_zlib_in_memory"] = file_s / zlib_s;
    state.SetBytesProcessed(static_cast<std::int64_t>(n * kSize));
}
BENCHMARK(BM_FileCRC32)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
