// A 1 MiB envelope posted to the panel test server on loopback: TInternet::SendBarcodes against libcurl's
// own post of the same file (read into memory and posted with the same headers, as `curl --data-binary`
// does, on a handle that keeps its connection, as our session does), both timed in the same iteration.
// Counter times_curl: our time as a multiple of curl's (aim: 1.1 or less). The curl command itself is not the
// reference: starting it takes longer here than the whole post.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/FileSystem.h"
#include "server/DeviceId.h"
#include "server/Internet.h"
#include "support/TempDir.h"
#include "tools/panel-server/PanelServer.h"

namespace {

constexpr std::size_t kSize = 1u << 20;

// An envelope of that size as our writer makes it: item lines ended by CR LF.
std::string Envelope() {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<dalvek_envelope>\r\n"
        "  <header sw=\"Tervio-Client\" sw_ver=\"1.0.0\" scanner_sw=\"V2.10   \" scanner_os=\"OS 1.05 \" "
        "os_version=\"Debian GNU/Linux 12 (bookworm) \" loaddll_version=\"\">\r\n"
        "    <connection type=\"USB\"/>\r\n  </header>\r\n  <body>\r\n"
        "    <codes deviceid=\"12AB34CD56EF789A\" device=\"Terminal\">\r\n";
    const std::string tail = "    </codes>\r\n  </body>\r\n</dalvek_envelope>\r\n";
    for (int i = 0; text.size() + tail.size() < kSize; ++i)
        text += "      <item barcode=\"40063813" + std::to_string(10000 + i % 90000) +
                "\" timestamp=\"02:30:45 PM 03/15/09\" symbology=\"EAN-13\"/>\r\n";
    return text + tail;
}

void BM_EnvelopePostAgainstCurl(benchmark::State& state) {
    setenv("NO_PROXY", "127.0.0.1", 1);
    setenv("no_proxy", "127.0.0.1", 1);
    testsupport::TempDir dir;
    dir.write("qelXMLFile.xml", Envelope());
    panelserver::PanelServer panel;
    if (!panel.Start()) {
        state.SkipWithError("panel server did not start");
        return;
    }
    server::TInternet net;
    net.SetServer(panel.HostPort());
    net.SetScannerID("12AB34CD56EF789A");
    net.SetXMLFileName(dir.file("qelXMLFile.xml"));
    net.SetResponseFileName(dir.file("qelResponse.txt"));
    net.SetBarcodesSendPage("/entry/parentreceive.asp");
    net.OpenSession();
    const std::string url = "http://" + panel.HostPort() + "/entry/parentreceive.asp?deviceid=" +
                            server::MakeDeviceIdValue("12AB34CD56EF789A");
    // curl's post: the file read, the bytes posted, the reply kept.
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const char* h : {"Accept: */*", "Content-Type: application/x-www-form-urlencoded", "Expect:"})
        headers = curl_slist_append(headers, h);
    std::string curl_body, curl_reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, server::TInternet::AgentString);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &curl_reply);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    });
    const auto curl_post = [&] {
        curl_body.clear();
        curl_reply.clear();
        if (!platform::fs::ReadFile(dir.file("qelXMLFile.xml"), curl_body)) return false;
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, curl_body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(curl_body.size()));
        return curl_easy_perform(curl) == CURLE_OK && curl_reply.size() == 12;
    };
    curl_post();
    std::string reply;
    net.SendBarcodes(reply);  // the connection is made outside the measurement

    double ours_s = 0, curl_s = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!net.SendBarcodes(reply) || reply.size() != 12) {
            state.SkipWithError(("post failed: " + net.LastError()).c_str());
            return;
        }
        ours_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        start = std::chrono::steady_clock::now();
        if (!curl_post()) {
            state.SkipWithError("curl failed");
            return;
        }
        curl_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    const auto requests = panel.Requests();
    if (requests[requests.size() - 2].Body != requests.back().Body) {
        state.SkipWithError("curl posted other bytes");
        return;
    }
    state.counters["ours_ms"] = ours_s * 1000 / static_cast<double>(state.iterations());
    state.counters["curl_ms"] = curl_s * 1000 / static_cast<double>(state.iterations());
    state.counters["times_curl"] = ours_s / curl_s;
}

BENCHMARK(BM_EnvelopePostAgainstCurl)->Iterations(60)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
