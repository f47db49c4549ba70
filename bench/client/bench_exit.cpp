// The client's exit: the user settings written when the main window goes, with the 1,000 deleted news ids
// the client keeps, side by side in each iteration with the same exit with none. Each client has a program
// folder of its own on the same disk, and both files exist before the first timed exit, as at any exit but
// the first. Counters: both exit times in ms, and "ratio", the exit with 1,000 ids as a multiple of the
// exit with none (aim: 1.5 or less; the file is written once, not once per key).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "client/Client.h"
#include "client/ClientProgram.h"
#include "client/Messages.h"
#include "client/RecordingUi.h"
#include "support/TempDir.h"

namespace {

constexpr int DeletedIds = 1000;

struct ExitingClient {
    testsupport::TempDir program;
    testsupport::RecordingUi ui;
    client::TClient client{program.folder()};

    explicit ExitingClient(int deletedIds) {
        testsupport::StartClient(client, ui);
        client.Messages = std::make_unique<client::TMessages>();
        for (int i = 0; i < deletedIds; ++i) client.Messages->DeletedIDs.push_back(std::to_string(400000 + i));
        client.SaveUserSettings();
    }

    double ExitSeconds() {
        const auto start = std::chrono::steady_clock::now();
        client.SaveUserSettings();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

void BM_ExitWithDeletedIdsAgainstExitWithNone(benchmark::State& state) {
    ExitingClient none(0), many(DeletedIds);
    double none_s = 0, many_s = 0;
    for (auto _ : state) {
        none_s += none.ExitSeconds();
        many_s += many.ExitSeconds();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["none_ms"] = none_s / n * 1000;
    state.counters["ids_1000_ms"] = many_s / n * 1000;
    state.counters["ratio"] = many_s / none_s;
}

BENCHMARK(BM_ExitWithDeletedIdsAgainstExitWithNone)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
