/*
 * Finds the loader plug-in in a folder, opens it with dlopen, checks its interface version and
 * creates one control in it, whose progress callback pushes each report into a mutex-guarded queue
 * shared with this object. DeliverEvents later drains that queue on the caller's thread. Each
 * setter or operation goes straight to the plug-in, and Check turns a nonzero result into
 * LoadDllError carrying the plug-in's own reason.
 */
#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/LoadDll.h"
#include "platform/Text.h"

namespace platform {

// Reports as the plug-in's worker hands them over, waiting for the window's thread.
struct TLoadDll::Queue {
    struct Report {
        int16_t Comport, Percentage, Status;
        std::string Message;
    };
    std::mutex Lock;
    std::deque<Report> Reports;

    // Runs on the plug-in's worker thread: the message is valid only during the call, so its text
    // goes through Ansi here, and a null message becomes an empty one.
    static void Receive(void* host, int16_t comport, int16_t percentage, int16_t status, const char* message) {
        auto* queue = static_cast<Queue*>(host);
        std::lock_guard<std::mutex> guard(queue->Lock);
        queue->Reports.push_back({comport, percentage, status, Ansi(message ? message : "")});
    }
};

std::string TLoadDll::FindPlugin(const std::string& folder) {
    // An empty folder means the current directory.
    std::string base = folder.empty() ? std::string("./") : folder;
    if (base.back() != '/') base += '/';
    DIR* dir = ::opendir(base.c_str());
    if (!dir) return {};
    std::vector<std::string> matches;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (SameTextIgnoringCase(name, PluginFileName) && fs::FileExists(base + name)) matches.push_back(name);
    }
    ::closedir(dir);
    if (matches.empty()) return {};
    // Sorting makes the choice among case variants fixed: with "LOADDLL.SO" and "loaddll.so" but
    // no exact spelling, "LOADDLL.SO" comes first in byte order and is taken.
    std::sort(matches.begin(), matches.end());
    const auto exact = std::find(matches.begin(), matches.end(), PluginFileName);
    // A path with a "/" in it keeps dlopen from searching the library path for the name.
    return base + (exact != matches.end() ? *exact : matches.front());
}

// The queue exists before create, so the host pointer handed over is already valid.
TLoadDll::TLoadDll(const std::string& pluginPath) : queue_(std::make_shared<Queue>()) {
    library_ = ::dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        const char* why = ::dlerror();
        throw LoadDllError(pluginPath + ": " + (why ? why : "cannot be opened"));
    }
    const auto get = reinterpret_cast<TervioLoadDllGetApiFn>(::dlsym(library_, TERVIO_LOADDLL_ENTRY));
    api_ = get ? get() : nullptr;
    // A throwing constructor runs no destructor, so each failure closes the library itself.
    if (!api_ || api_->abi != TERVIO_LOADDLL_ABI) {
        ::dlclose(library_);
        throw LoadDllError(pluginPath + ": no loader interface of version " + std::to_string(TERVIO_LOADDLL_ABI));
    }
    control_ = api_->create(&Queue::Receive, queue_.get());
    if (!control_) {
        ::dlclose(library_);
        throw LoadDllError(pluginPath + ": the loader control cannot be created");
    }
}

TLoadDll::~TLoadDll() {
    // The control ends its worker first, so that no report arrives for a queue that is gone.
    api_->destroy(control_);
    ::dlclose(library_);
}

void TLoadDll::Check(int result, const char* what) {
    if (result == 0) return;
    const char* why = api_->last_error(control_);
    // A failure with no text, say result 3 from StartLoad, reads "StartLoad: error 3".
    throw LoadDllError(std::string(what) + ": " + Ansi(why && *why ? why : "error " + std::to_string(result)));
}

void TLoadDll::SetComport(int16_t Value) { Check(api_->set_comport(control_, Value), "Comport"); }
void TLoadDll::SetFilename(const std::string& Value) {
    Check(api_->set_filename(control_, Value.c_str()), "Filename");
}
void TLoadDll::SetIrDADevice(TIrDADevice Value) {
    Check(api_->set_irda_device(control_, static_cast<int32_t>(Value)), "IrDADevice");
}
void TLoadDll::ShowSoftwareVersion() { Check(api_->show_software_version(control_), "ShowSoftwareVersion"); }
void TLoadDll::StartLoad() { Check(api_->start_load(control_), "StartLoad"); }
void TLoadDll::StopLoad() { Check(api_->stop_load(control_), "StopLoad"); }

void TLoadDll::DeliverEvents() {
    for (;;) {
        Queue::Report report;
        {
            // The lock covers only taking one report, so the handler runs unlocked and the worker
            // keeps queuing meanwhile.
            std::lock_guard<std::mutex> guard(queue_->Lock);
            if (queue_->Reports.empty()) return;
            report = std::move(queue_->Reports.front());
            queue_->Reports.pop_front();
        }
        // With no handler set, reports are taken and dropped.
        if (ProgressStatus) ProgressStatus(this, report.Comport, report.Percentage, report.Status, report.Message);
    }
}

}  // namespace platform
