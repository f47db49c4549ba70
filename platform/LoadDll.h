#pragma once
// The scanner maker's software loader. It is a plug-in, the shared library "Loaddll.so" in the program
// folder (its name in any letter case), that reads the terminal's software versions and loads new
// software into it over the serial port. Its inner working is the scanner maker's; this header fixes the
// small C interface between it and the client, and the client's side of it.
//
// A plug-in runs each operation in a worker of its own and reports through the progress-status callback,
// from any thread. The client queues the reports and hands them to its handler on the window's thread,
// and only while that thread lets pending messages run (TLoadDll::DeliverEvents).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The interface's version; a plug-in of another version is not used.
#define TERVIO_LOADDLL_ABI 1
// The one symbol a plug-in exports: a function of type TervioLoadDllGetApiFn.
#define TERVIO_LOADDLL_ENTRY "TervioLoadDllGetApi"

// Link kinds to the terminal.
#define TERVIO_LOADDLL_IRU1300_CRADLE 4  // the USB Klicker
#define TERVIO_LOADDLL_FIXED_BD_CRADLE 5  // every other scanner, in its cradle

// Status classes of a report: errors 10 to 200 (texts beginning "ERROR"; 140 "ERROR User terminated
// loading" after a stop), completions 1000 to 1070 (1020 a finished load, 1040 "ROM version: %s OS version
// %s" and 1030 "ROM version: %s" from the version read), progress 2000 to 2090 (2000 "Copying OS", 2020
// "Loading..."). Percentage runs from 0 to 100.
typedef void (*TervioLoadDllProgressStatus)(void* host, int16_t comport, int16_t percentage, int16_t status,
                                            const char* message /* UTF-8, valid during the call */);

typedef struct TervioLoadDll TervioLoadDll;

typedef struct TervioLoadDllApi {
    uint32_t abi;  // TERVIO_LOADDLL_ABI
    // A control that reports to progress with host as its first argument; NULL on failure.
    TervioLoadDll* (*create)(TervioLoadDllProgressStatus progress, void* host);
    // Ends a running operation and waits for its worker; progress is never called once it has returned.
    void (*destroy)(TervioLoadDll* self);
    // Each of the following returns 0 on success and another number on failure, whose reason last_error
    // gives until the next call on self.
    int (*set_comport)(TervioLoadDll* self, int16_t comport);  // the COM port number of the terminal
    int (*set_filename)(TervioLoadDll* self, const char* path);  // the file to load, as the file system names it
    int (*set_irda_device)(TervioLoadDll* self, int32_t device);  // one of the link kinds above
    // Reads the terminal's versions and reports them (1040, or 1030 when it tells its ROM version only).
    int (*show_software_version)(TervioLoadDll* self);
    // Loads the file into the terminal, reporting progress and then an end status.
    int (*start_load)(TervioLoadDll* self);
    // Ends the operation that runs; one still running reports 140. Does nothing when none runs.
    int (*stop_load)(TervioLoadDll* self);
    const char* (*last_error)(TervioLoadDll* self);  // UTF-8
} TervioLoadDllApi;

typedef const TervioLoadDllApi* (*TervioLoadDllGetApiFn)(void);

#ifdef __cplusplus
}  // extern "C"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

// A plug-in that cannot be opened or created, or a call that it reports as failed.
class LoadDllError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TIrDADevice : int32_t {
    IRU1300Cradle = TERVIO_LOADDLL_IRU1300_CRADLE,
    FixedBdCradle = TERVIO_LOADDLL_FIXED_BD_CRADLE,
};

// One loader control: the plug-in opened, one control created in it, freed with this object.
class TLoadDll {
public:
    // Sender, Comport, Percentage, Status, the report's text (Windows-1252).
    using TProgressStatusEvent =
        std::function<void(TLoadDll* Sender, int16_t Comport, int16_t Percentage, int16_t Status,
                           const std::string& StatusMsg)>;

    static constexpr const char* PluginFileName = "Loaddll.so";
    // The plug-in's path in folder (with or without its trailing "/"): the file named "Loaddll.so" in any
    // letter case, the exact spelling first; empty when folder holds none.
    static std::string FindPlugin(const std::string& folder);

    // Opens the plug-in at pluginPath and creates a control in it. Throws LoadDllError.
    explicit TLoadDll(const std::string& pluginPath);
    ~TLoadDll();
    TLoadDll(const TLoadDll&) = delete;
    TLoadDll& operator=(const TLoadDll&) = delete;

    // Each throws LoadDllError when the plug-in reports a failure.
    void SetComport(int16_t Value);
    void SetFilename(const std::string& Value);
    void SetIrDADevice(TIrDADevice Value);
    void ShowSoftwareVersion();
    void StartLoad();
    void StopLoad();

    TProgressStatusEvent ProgressStatus;
    // Hands the reports that arrived since the last call to ProgressStatus, in order, on the calling
    // thread. The window's waits call it whenever they let pending messages run; a handler that lets
    // messages run itself may so receive the next report before it returns.
    void DeliverEvents();

private:
    struct Queue;
    void Check(int result, const char* what);

    void* library_ = nullptr;
    const TervioLoadDllApi* api_ = nullptr;
    TervioLoadDll* control_ = nullptr;
    std::shared_ptr<Queue> queue_;
};

}  // namespace platform
#endif
