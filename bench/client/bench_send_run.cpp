// One send run of 100 records end to end, as the user starts it: the client in its program folder, the
// scanner simulator on a pseudo-terminal found through the port folder, the panel test server on loopback,
// real time. The reference, measured in the same iteration: the scanner link's pacing floor (each port
// operation of the run waits for its 250 ms slot, and the clear 50 ms more) plus a bare post of the same
// envelope. Counter "share_of_floor": run time / (floor + post); aim 1.05 or less.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "client/ClientProgram.h"
#include "client/RecordingUi.h"
#include "scanner/SessionRig.h"
#include "server/Internet.h"
#include "support/TempDir.h"
#include "tools/panel-server/PanelServer.h"
#include "tools/scanner-sim/PtyScanner.h"

namespace {

constexpr int Records = 100;
constexpr double PacingSeconds = 0.250;
constexpr double ClearDelaySeconds = 0.050;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_SendRunAgainstPacingFloorAndPost(benchmark::State& state) {
    setenv("NO_PROXY", "127.0.0.1", 1);
    setenv("no_proxy", "127.0.0.1", 1);
    panelserver::PanelServer panel;
    if (!panel.Start()) {
        state.SkipWithError("panel server did not start");
        return;
    }
    double run_s = 0, floor_s = 0, post_s = 0;
    for (auto _ : state) {
        scannersim::ScannerDevice device;
        for (int i = 0; i < Records; ++i)
            device.Records.push_back(
                {0x0B, "40063813" + std::to_string(10000 + i), scannersim::PackTime(2009, 3, 14, 8, i % 60, 0)});
        scannersim::PtyScanner sim(device);
        testsupport::TempDir program, ports;
        std::filesystem::create_symlink(sim.SlavePath(), ports.path() / "COM7");
        setenv("TERVIO_COM_DIR", ports.path().c_str(), 1);
        testsupport::WriteClientSettings(program.folder(), panel.HostPort(), "COM7");

        client::TClient client(program.folder());
        testsupport::RecordingUi ui;
        testsupport::StartClient(client, ui);
        client.Search.SetScannerFound(true);  // as the search at start left it
        int operations = 0;
        sessionrig::Watch watch;
        watch.BeforeWrite = [&](const std::string&) { ++operations; };
        watch.BeforeRead = [&] { ++operations; };
        client.Scanner.ComPort->SetOpener([&watch, inner = PortMapOpener()](const platform::TComPort& port) {
            return std::make_unique<sessionrig::WatchedConnection>(inner(port), watch);
        });

        auto start = std::chrono::steady_clock::now();
        client.Execute(client::Control::caSendBarcodes);
        run_s += Seconds(std::chrono::steady_clock::now() - start);
        client.Internet.CloseSession();
        if (ui.LastStatus() != "Es wurden 100 Barcodes gesendet") {
            state.SkipWithError(("the run ended with: " + ui.LastStatus()).c_str());
            return;
        }
        floor_s += operations * PacingSeconds + ClearDelaySeconds;

        server::TInternet net;
        net.SetServer(panel.HostPort());
        net.SetBarcodesSendPage(panel.SendPage);
        net.SetXMLFileName(program.file("qelXMLFile.xml"));
        net.SetResponseFileName(program.file("bare-reply.txt"));
        net.SetScannerID(client.Internet.ScannerID());
        net.OpenSession();
        std::string reply;
        start = std::chrono::steady_clock::now();
        net.SendBarcodes(reply);
        post_s += Seconds(std::chrono::steady_clock::now() - start);
        net.CloseSession();
        unsetenv("TERVIO_COM_DIR");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["run_s"] = run_s / n;
    state.counters["floor_s"] = floor_s / n;
    state.counters["bare_post_ms"] = post_s / n * 1000;
    state.counters["share_of_floor"] = run_s / (floor_s + post_s);
    panel.Stop();
}

BENCHMARK(BM_SendRunAgainstPacingFloorAndPost)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
