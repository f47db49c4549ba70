// A stand-in for the scanner maker's loader plug-in, for tests and the demo. It talks to no terminal: it
// plays the reports a real loader gives, as the environment asks, and can write down every call.
//
//   TERVIO_FAKE_LOADDLL_VERSION  the version read: "os" (1040, the default), "rom" (1030 only), "error"
//                                (status 30), "silent" (no report until stopped)
//   TERVIO_FAKE_LOADDLL_LOAD     the load: "ok" (progress, then 1020; the default), "error:N" (progress,
//                                then error status N), "never" (progress, then nothing until stopped)
//   TERVIO_FAKE_LOADDLL_STEP_MS  pause between two reports (default 150); 0 plays every report inside the
//                                call, on the caller's thread, so that tests need no real waits
//   TERVIO_FAKE_LOADDLL_RECORD   a file to which each call is appended as one line
//
// The load fails as a call (no report) when the file to load cannot be read, and a call made while an
// operation runs fails as busy, as the maker's control does.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/LoadDll.h"

namespace {

struct Report {
    int16_t Percentage;
    int16_t Status;
    std::string Message;
};

std::string Env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

void Record(const std::string& line) {
    const std::string path = Env("TERVIO_FAKE_LOADDLL_RECORD", "");
    if (path.empty()) return;
    std::ofstream(path, std::ios::app) << line << '\n';
}

std::vector<Report> VersionReports() {
    const std::string mode = Env("TERVIO_FAKE_LOADDLL_VERSION", "os");
    if (mode == "rom") return {{0, 1030, "ROM version: 1.10"}};
    if (mode == "error") return {{0, 30, "ERROR No answer from the terminal"}};
    if (mode == "silent") return {};
    return {{0, 1040, "ROM version: 1.10 OS version 2.05"}};
}

// The reports of a load, and whether it ends by itself.
std::vector<Report> LoadReports(bool& ends) {
    const std::string mode = Env("TERVIO_FAKE_LOADDLL_LOAD", "ok");
    std::vector<Report> reports{{0, 2000, "Copying OS"}};
    for (int16_t p = 10; p <= 50; p = static_cast<int16_t>(p + 10)) reports.push_back({p, 2020, "Loading..."});
    ends = mode != "never";
    if (mode.rfind("error:", 0) == 0) {
        reports.push_back({50, static_cast<int16_t>(std::atoi(mode.c_str() + 6)), "ERROR Load failed"});
    } else if (ends) {
        for (int16_t p = 60; p <= 100; p = static_cast<int16_t>(p + 10)) reports.push_back({p, 2020, "Loading..."});
        reports.push_back({100, 1020, "Load completed"});
    }
    return reports;
}

}  // namespace

struct TervioLoadDll {
    TervioLoadDllProgressStatus Progress = nullptr;
    void* Host = nullptr;
    int16_t Comport = 0;
    std::string Filename;
    int32_t Device = 0;
    std::string LastError;

    std::mutex Lock;
    std::condition_variable Wake;
    std::thread Worker;
    bool Running = false;  // an operation has not reported its end yet
    bool Stop = false;

    void Report(const ::Report& r) { Progress(Host, Comport, r.Percentage, r.Status, r.Message.c_str()); }

    int Fail(int code, std::string why) {
        LastError = std::move(why);
        return code;
    }

    // Plays reports; when the operation does not end by itself it runs until stopped.
    int Play(std::vector<::Report> reports, bool ends) {
        std::unique_lock<std::mutex> lock(Lock);
        if (Running) return Fail(1, "an operation is running");
        Join(lock);
        const long step = std::atol(Env("TERVIO_FAKE_LOADDLL_STEP_MS", "150").c_str());
        Running = true;
        Stop = false;
        if (step <= 0) {
            for (const auto& r : reports) Report(r);
            Running = !ends;
            return 0;
        }
        Worker = std::thread([this, reports = std::move(reports), ends, step] {
            std::unique_lock<std::mutex> lock(Lock);
            for (const auto& r : reports) {
                if (Wake.wait_for(lock, std::chrono::milliseconds(step), [this] { return Stop; })) return;
                Report(r);
            }
            if (ends) {
                Running = false;
                return;
            }
            Wake.wait(lock, [this] { return Stop; });
        });
        return 0;
    }

    // Ends what runs; a stopped operation reports 140.
    void Halt(bool report) {
        std::unique_lock<std::mutex> lock(Lock);
        Stop = true;
        Wake.notify_all();
        Join(lock);
        if (Running && report) Report({0, 140, "ERROR User terminated loading"});
        Running = false;
    }

    void Join(std::unique_lock<std::mutex>& lock) {
        if (!Worker.joinable()) return;
        lock.unlock();
        Worker.join();
        lock.lock();
    }
};

namespace {

TervioLoadDll* Create(TervioLoadDllProgressStatus progress, void* host) {
    if (!progress) return nullptr;
    auto* self = new TervioLoadDll;
    self->Progress = progress;
    self->Host = host;
    return self;
}

void Destroy(TervioLoadDll* self) {
    self->Halt(false);
    delete self;
}

int SetComport(TervioLoadDll* self, int16_t comport) {
    Record("Comport " + std::to_string(comport));
    if (comport < 1) return self->Fail(2, "no such port");
    self->Comport = comport;
    return 0;
}

int SetFilename(TervioLoadDll* self, const char* path) {
    Record(std::string("Filename ") + (path ? path : ""));
    self->Filename = path ? path : "";
    return 0;
}

int SetIrDADevice(TervioLoadDll* self, int32_t device) {
    Record("IrDADevice " + std::to_string(device));
    if (device != TERVIO_LOADDLL_IRU1300_CRADLE && device != TERVIO_LOADDLL_FIXED_BD_CRADLE)
        return self->Fail(3, "unknown link");
    self->Device = device;
    return 0;
}

int ShowSoftwareVersion(TervioLoadDll* self) {
    Record("ShowSoftwareVersion");
    const bool answers = Env("TERVIO_FAKE_LOADDLL_VERSION", "os") != "silent";
    return self->Play(VersionReports(), answers);
}

int StartLoad(TervioLoadDll* self) {
    Record("StartLoad");
    if (!std::ifstream(self->Filename, std::ios::binary)) return self->Fail(4, "cannot read " + self->Filename);
    bool ends = true;
    auto reports = LoadReports(ends);
    return self->Play(std::move(reports), ends);
}

int StopLoad(TervioLoadDll* self) {
    Record("StopLoad");
    self->Halt(true);
    return 0;
}

const char* LastError(TervioLoadDll* self) { return self->LastError.c_str(); }

const TervioLoadDllApi Api{TERVIO_LOADDLL_ABI, Create,       Destroy,  SetComport, SetFilename, SetIrDADevice,
                           ShowSoftwareVersion, StartLoad, StopLoad, LastError};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TervioLoadDllApi* TervioLoadDllGetApi(void) { return &Api; }
