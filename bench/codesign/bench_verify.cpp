// Checking the signature of a 50 MiB program file with IsSignedLike against `openssl cms -verify` of a
// detached signature over the same file by the same key, both timed in the same iteration: the same work
// (the file's SHA-256 digest and one signature), since our signature carries a statement of the digest
// rather than signing the file's bytes directly. The reference is a small file signed with the same key, as
// the running client is. Counters: the time ratio ours / openssl (aim: 1.2 or less) and the growth of the
// peak resident memory during our check (aim: flat, the file is streamed).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>

#include "platform/CodeSignature.h"
#include "support/Signing.h"
#include "support/TempDir.h"

namespace {

constexpr std::size_t kSize = 50u * 1024 * 1024;

long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_VerifyAgainstOpenSsl(benchmark::State& state) {
    testsupport::TempDir dir;
    const std::string file = dir.file("big.so");
    const std::string reference = dir.file("Tervio-Client");
    {
        std::ofstream out(file, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7919 >> 3);
        for (std::size_t i = 0; i < kSize / block.size(); ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    dir.write("Tervio-Client", "the running client");
    testsupport::SigningKey key(dir.path().string(), "publisher");
    key.Sign(file);
    key.Sign(reference);
    const std::string detached = dir.file("big.so.detached.p7s");
    key.SignBytes(file, detached);
    // A first check of the small reference outside the measurement, so that start-up allocations of
    // OpenSSL are not counted as growth; the big file was just written and sits in the page cache.
    std::string error;
    if (!platform::codesign::IsSignedLike(reference, reference, &error)) {
        state.SkipWithError(("not accepted: " + error).c_str());
        return;
    }

    double ours_s = 0, openssl_s = 0;
    long rss_growth = 0;
    for (auto _ : state) {
        const long rss_before = PeakRssKiB();
        auto start = std::chrono::steady_clock::now();
        if (!platform::codesign::IsSignedLike(file, reference, &error)) {
            state.SkipWithError(("not accepted: " + error).c_str());
            return;
        }
        ours_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rss_growth = std::max(rss_growth, PeakRssKiB() - rss_before);

        start = std::chrono::steady_clock::now();
        if (testsupport::RunProgram({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in",
                                     detached, "-content", file, "-noverify",
                                     "-out", "/dev/null"}) != 0) {
            state.SkipWithError("openssl cms -verify failed");
            return;
        }
        openssl_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double mib = static_cast<double>(kSize) / (1024 * 1024) * static_cast<double>(state.iterations());
    state.counters["ours_MiB_per_s"] = mib / ours_s;
    state.counters["openssl_MiB_per_s"] = mib / openssl_s;
    state.counters["time_ours_per_openssl"] = ours_s / openssl_s;
    state.counters["peak_rss_growth_KiB"] = static_cast<double>(rss_growth);
}

BENCHMARK(BM_VerifyAgainstOpenSsl)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
