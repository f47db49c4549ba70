#pragma once
// The computer-information component that the system-information component owns: a set of read-only
// information objects about the machine, a read-only flag, and the system-notification events.
// On Linux the objects carry what the system gives without a display; the display-bound ones (colours,
// keyboard, metrics, screen) are the window layer's business and carry nothing here. The events are held
// and handed back; no notification raises them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/SystemFacts.h"

// Where the operating-system facts come from; tests hand in their own.
struct TOSFacts {
    std::function<std::string()> ProductName = platform::OSProductName;
    std::function<std::string()> ServicePack = platform::OSServicePack;
    std::function<platform::OSVersionNumbers()> Version = platform::OSVersion;
    std::function<std::string()> IEVersion = platform::InternetExplorerVersion;
};

class TJvInfoObject {
public:
    virtual ~TJvInfoObject() = default;
    bool ReadOnly() const { return read_only_; }
    void SetReadOnly(bool value) { read_only_ = value; }

private:
    bool read_only_ = true;
};

class TJvAPMInfo : public TJvInfoObject {
public:
    // Whether a mains supply is online; true when the machine reports no power supply at all.
    bool ACLineOnline() const;
    // The first battery's charge in percent, -1 without a battery.
    int BatteryLifePercent() const;
};

class TJvBIOSInfo : public TJvInfoObject {
public:
    std::string Vendor() const;
    std::string Version() const;
    std::string Date() const;
};

class TJvColorInfo : public TJvInfoObject {};

class TJvCPUInfo : public TJvInfoObject {
public:
    std::string Name() const;
    int ProcessorCount() const;
};

class TJvFileInfo : public TJvInfoObject {};

class TJvFolders : public TJvInfoObject {
public:
    std::string Home() const;
    std::string Temp() const;
    std::string Config() const;
};

class TJvIdentification : public TJvInfoObject {
public:
    std::string LocalComputerName() const;
    std::string LocalUserName() const;
};

class TJvKeyboardInfo : public TJvInfoObject {};

class TJvMemoryInfo : public TJvInfoObject {
public:
    std::uint64_t TotalPhysicalMemory() const;
    std::uint64_t FreePhysicalMemory() const;
};

class TJvMetricsInfo : public TJvInfoObject {};

class TJvMiscInfo : public TJvInfoObject {
public:
    explicit TJvMiscInfo(const TOSFacts& facts) : facts_(facts) {}
    // The Internet Explorer version: empty, there is none.
    std::string IEVersion() const { return facts_.IEVersion ? facts_.IEVersion() : std::string(); }

private:
    const TOSFacts& facts_;
};

class TJvOSVersionInfo : public TJvInfoObject {
public:
    explicit TJvOSVersionInfo(const TOSFacts& facts) : facts_(facts) {}
    std::string ProductName() const { return facts_.ProductName ? facts_.ProductName() : std::string(); }
    std::string ServicePack() const { return facts_.ServicePack ? facts_.ServicePack() : std::string(); }
    int VersionMajor() const { return Numbers().Major; }
    int VersionMinor() const { return Numbers().Minor; }
    int VersionBuild() const { return Numbers().Build; }

private:
    platform::OSVersionNumbers Numbers() const { return facts_.Version ? facts_.Version() : platform::OSVersionNumbers{}; }
    const TOSFacts& facts_;
};

class TJvScreenInfo : public TJvInfoObject {};

class TJvSystemInfo : public TJvInfoObject {
public:
    std::string KernelName() const;
    std::string KernelRelease() const;
    std::string Machine() const;
};

class TJvComputerInfoEx;
using TJvSystemEvent = std::function<void(TJvComputerInfoEx& Sender)>;

class TJvComputerInfoEx {
public:
    explicit TJvComputerInfoEx(TOSFacts facts = {});
    TJvComputerInfoEx(const TJvComputerInfoEx&) = delete;
    TJvComputerInfoEx& operator=(const TJvComputerInfoEx&) = delete;

    TJvAPMInfo* APM() const { return apm_.get(); }
    TJvBIOSInfo* BIOS() const { return bios_.get(); }
    TJvColorInfo* Colors() const { return colors_.get(); }
    TJvCPUInfo* CPU() const { return cpu_.get(); }
    TJvFileInfo* FileInfo() const { return file_info_.get(); }
    TJvFolders* Folders() const { return folders_.get(); }
    TJvIdentification* Identification() const { return identification_.get(); }
    TJvKeyboardInfo* Keyboard() const { return keyboard_.get(); }
    TJvMemoryInfo* Memory() const { return memory_.get(); }
    TJvMetricsInfo* Metrics() const { return metrics_.get(); }
    TJvMiscInfo* Misc() const { return misc_.get(); }
    TJvOSVersionInfo* OS() const { return os_.get(); }
    TJvScreenInfo* Screen() const { return screen_.get(); }
    TJvSystemInfo* System() const { return system_.get(); }

    // The component keeps its own objects: an object handed to a setter is ignored.
    void SetAPM(TJvAPMInfo*) {}
    void SetBIOS(TJvBIOSInfo*) {}
    void SetColors(TJvColorInfo*) {}
    void SetCPU(TJvCPUInfo*) {}
    void SetFileInfo(TJvFileInfo*) {}
    void SetFolders(TJvFolders*) {}
    void SetIdentification(TJvIdentification*) {}
    void SetKeyboard(TJvKeyboardInfo*) {}
    void SetMemory(TJvMemoryInfo*) {}
    void SetMetrics(TJvMetricsInfo*) {}
    void SetMisc(TJvMiscInfo*) {}
    void SetOS(TJvOSVersionInfo*) {}
    void SetScreen(TJvScreenInfo*) {}
    void SetSystem(TJvSystemInfo*) {}

    bool ReadOnly() const { return read_only_; }
    // Passed on to every information object.
    void SetReadOnly(bool value);

    TJvSystemEvent OnDeviceAdded, OnDeviceRemoved, OnSettingChange, OnCompacting, OnPowerBroadcast,
        OnUserChanged, OnDeviceChange, OnDeviceModeChange, OnDisplayChange, OnTimeChange, OnFontChange,
        OnSysColorChange, OnSpoolerStatusChange, OnPaletteChanging, OnPaletteChanged;

private:
    TOSFacts facts_;
    bool read_only_ = true;
    std::unique_ptr<TJvAPMInfo> apm_;
    std::unique_ptr<TJvBIOSInfo> bios_;
    std::unique_ptr<TJvColorInfo> colors_;
    std::unique_ptr<TJvCPUInfo> cpu_;
    std::unique_ptr<TJvFileInfo> file_info_;
    std::unique_ptr<TJvFolders> folders_;
    std::unique_ptr<TJvIdentification> identification_;
    std::unique_ptr<TJvKeyboardInfo> keyboard_;
    std::unique_ptr<TJvMemoryInfo> memory_;
    std::unique_ptr<TJvMetricsInfo> metrics_;
    std::unique_ptr<TJvMiscInfo> misc_;
    std::unique_ptr<TJvOSVersionInfo> os_;
    std::unique_ptr<TJvScreenInfo> screen_;
    std::unique_ptr<TJvSystemInfo> system_;
};
