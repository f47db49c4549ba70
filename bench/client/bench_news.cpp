// The news window's address finder over the body of a news file of the largest size, against reading that
// file into the message list, both timed in the same iteration. Counter: the finder's time as a multiple of
// the reading's (aim: below 2 for any body; a finder that looks back over the address for every closing
// bracket grows it with the square of the line's length).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "client/Messages.h"
#include "client/News.h"
#include "client/NewsFiles.h"
#include "support/TempDir.h"

namespace {

// One message whose only line is the start followed by the filler as often as the largest news file holds.
std::string NewsFileOfTheLargestSize(const std::string& start, const std::string& filler) {
    const std::string empty = testsupport::NewsFile({testsupport::NewsMessage().WithBody("<Body><L></L></Body>")});
    std::string line = start;
    const std::size_t room = static_cast<std::size_t>(client::MaxNewsFileSize) - empty.size();
    while (line.size() + filler.size() <= room) line += filler;
    return testsupport::NewsFile({testsupport::NewsMessage().WithBody("<Body><L>" + line + "</L></Body>")});
}

void BM_FindAddressesAgainstReadingTheFile(benchmark::State& state, const std::string& start,
                                           const std::string& filler) {
    testsupport::TempDir dir;
    dir.write("news.xml", NewsFileOfTheLargestSize(start, filler));
    const std::string path = dir.file("news.xml");
    pugi::xml_document reader;

    double find_s = 0, read_s = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        client::TMessages list;
        if (list.AddMessFile(path, reader) != 1) {
            state.SkipWithError("the news file was not read");
            return;
        }
        read_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        start = std::chrono::steady_clock::now();
        std::size_t found = 0;
        for (const std::string& line : list.GetItem(0).Body) found += client::FindWebAddresses(line).size();
        benchmark::DoNotOptimize(found);
        find_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["times_reading_the_file"] = find_s / read_s;
    state.counters["find_ms"] = find_s * 1000 / static_cast<double>(state.iterations());
    state.counters["read_ms"] = read_s * 1000 / static_cast<double>(state.iterations());
}

// One address followed by closing brackets to the end of the file; running text with addresses in it;
// addresses one after another; words that begin like an address.
BENCHMARK_CAPTURE(BM_FindAddressesAgainstReadingTheFile, closing_brackets, std::string("http://x"), std::string(")"))
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FindAddressesAgainstReadingTheFile, text_with_addresses, std::string(),
                  std::string("Mehr unter http://www.tervio.de/faq?id=1&amp;x=2 oder (www.tervio.de). "))
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FindAddressesAgainstReadingTheFile, addresses_only, std::string(), std::string("http://a.de/(b)) "))
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FindAddressesAgainstReadingTheFile, almost_addresses, std::string(), std::string(" http:/ www "))
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
