// A 200 MiB cabinet from the panel test server on loopback: our download against `curl -o` of the same
// file, both timed in the same iteration. Counters: our throughput as a share of curl's (aim: 0.9 or more)
// and the growth of the peak resident memory during our download (aim: flat, a few hundred KiB at most).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "server/Internet.h"
#include "support/TempDir.h"
#include "tools/panel-server/PanelServer.h"

namespace {

constexpr std::size_t kSize = 200u * 1024 * 1024;

long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_DownloadAgainstCurl(benchmark::State& state) {
    setenv("NO_PROXY", "127.0.0.1", 1);
    setenv("no_proxy", "127.0.0.1", 1);
    testsupport::TempDir served, target;
    {
        std::ofstream out(served.file("big.cab"), std::ios::binary);
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7919 >> 3);
        for (std::size_t i = 0; i < kSize / block.size(); ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    panelserver::PanelServer panel(served.path().string());
    if (!panel.Start()) {
        state.SkipWithError("panel server did not start");
        return;
    }
    const std::string url = "http://" + panel.HostPort() + "/files/big.cab";
    server::TInternet net;
    net.SetServer(panel.HostPort());
    net.SetDownloadFolder(target.folder());
    net.SetUpdateFileName(target.file("qelUpdates.txt"));
    net.ParseUpdateList("big.dll;1;" + std::to_string(kSize) + ";" + url + "\r\n");
    net.OpenSession();
    // A first run outside the measurement, so that start-up allocations (libcurl, server threads) are not
    // counted as growth.
    net.DownloadUpdates();

    double ours_s = 0, curl_s = 0;
    long rss_growth = 0;
    for (auto _ : state) {
        const long rss_before = PeakRssKiB();
        auto start = std::chrono::steady_clock::now();
        if (!net.DownloadUpdates()) {
            state.SkipWithError(("download failed: " + net.LastError()).c_str());
            return;
        }
        ours_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rss_growth = std::max(rss_growth, PeakRssKiB() - rss_before);

        start = std::chrono::steady_clock::now();
        if (testsupport::RunProgram({"curl", "-s", "-o", target.file("curl.cab"), url}) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        curl_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double mib = static_cast<double>(kSize) / (1024 * 1024) * static_cast<double>(state.iterations());
    state.counters["ours_MiB_per_s"] = mib / ours_s;
    state.counters["curl_MiB_per_s"] = mib / curl_s;
    state.counters["share_of_curl"] = curl_s / ours_s;
    state.counters["peak_rss_growth_KiB"] = static_cast<double>(rss_growth);
}

BENCHMARK(BM_DownloadAgainstCurl)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
