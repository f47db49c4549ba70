#pragma once
// The system-information component: owns the computer-information component and the port lister, keeps
// the last port the client used, and writes the system report for the help mail.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ProcessList.h"
#include "platform/SecurityCenter.h"
#include "sysinfo/COMPortInfo.h"
#include "sysinfo/ComputerInfo.h"

struct TSecurityInfo {
    std::string VirusProtection;
    std::string FireWall;
};

// The facts the report reads besides the operating system's; tests hand in their own. An empty function
// stands for the system's own answer.
struct TInfoFacts {
    TOSFacts OS;
    std::function<bool()> IsAdministrator;
    std::function<std::vector<platform::ProcessEntry>()> Processes;
    std::function<bool(platform::SecurityProduct&)> AntiVirusProduct;
    std::function<bool(platform::SecurityProduct&)> FirewallProduct;
    // The program folder, without trailing separator.
    std::function<std::string()> ProgramFolder;
    // 0 and the four numbers of a file's version resource, else an error code.
    std::function<std::int32_t(const std::string&, std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&)>
        FileVersionNumbers;
    TCOMPortInfo::TPortSource Ports;
};

class TInfo {
public:
    TInfo();
    explicit TInfo(TInfoFacts facts);
    TInfo(const TInfo&) = delete;
    TInfo& operator=(const TInfo&) = delete;

    const std::unique_ptr<TJvComputerInfoEx> ComputerInfo;
    const std::unique_ptr<TCOMPortInfo> PortInfo;
    // The port of the scanner that the last successful scanner search found; empty until then.
    std::string LastPort;

    // The report: the operating system with the administrator rights, the Internet Explorer version, the
    // marked port list, the loader control's version, the last port, and the security centre's texts.
    // Everything is gathered anew on each call.
    std::string GetSystemReport();
    // The marked port list; empty on Windows 2000 (version 5.0) without asking the lister.
    std::string GetCOMPortList();

    std::string GetOSText();
    std::string GetAdminText();
    std::string GetIEVersionText();
    std::string GetLoadDllVersionText();
    std::string GetLastPortText();
    std::string GetFileVersionText(const std::string& FileName);
    void GetVirusProtectionAndFireWall(TSecurityInfo& Info);
    void GetSecurityCenterInfo(TSecurityInfo& Info);
    // Whether a program named in "VSFiles.txt" of the program folder runs: one process snapshot for the
    // whole list, of which only the head (1000 lines, 64 KiB) is read.
    bool IsVirusScannerRunning();
    bool IsProcessRunning(const std::string& ExeFileName);

    // The loader control's file: "Loaddll.so" in the program folder, its name in any letter case; empty
    // when there is none.
    std::string LoadDllPath();

    // The computer-information component's objects, flag and events, read and written through to it.
    TJvAPMInfo* APM() const { return ComputerInfo->APM(); }
    TJvBIOSInfo* BIOS() const { return ComputerInfo->BIOS(); }
    TJvColorInfo* Colors() const { return ComputerInfo->Colors(); }
    TJvCPUInfo* CPU() const { return ComputerInfo->CPU(); }
    TJvFileInfo* FileInfo() const { return ComputerInfo->FileInfo(); }
    TJvFolders* Folders() const { return ComputerInfo->Folders(); }
    TJvIdentification* Identification() const { return ComputerInfo->Identification(); }
    TJvKeyboardInfo* Keyboard() const { return ComputerInfo->Keyboard(); }
    TJvMemoryInfo* Memory() const { return ComputerInfo->Memory(); }
    TJvMetricsInfo* Metrics() const { return ComputerInfo->Metrics(); }
    TJvMiscInfo* Misc() const { return ComputerInfo->Misc(); }
    TJvOSVersionInfo* OS() const { return ComputerInfo->OS(); }
    bool ReadOnly() const { return ComputerInfo->ReadOnly(); }
    TJvScreenInfo* Screen() const { return ComputerInfo->Screen(); }
    TJvSystemInfo* System() const { return ComputerInfo->System(); }
    void SetAPM(TJvAPMInfo* Value) { ComputerInfo->SetAPM(Value); }
    void SetBIOS(TJvBIOSInfo* Value) { ComputerInfo->SetBIOS(Value); }
    void SetColors(TJvColorInfo* Value) { ComputerInfo->SetColors(Value); }
    void SetCPU(TJvCPUInfo* Value) { ComputerInfo->SetCPU(Value); }
    void SetFileInfo(TJvFileInfo* Value) { ComputerInfo->SetFileInfo(Value); }
    void SetFolders(TJvFolders* Value) { ComputerInfo->SetFolders(Value); }
    void SetIdentification(TJvIdentification* Value) { ComputerInfo->SetIdentification(Value); }
    void SetKeyboard(TJvKeyboardInfo* Value) { ComputerInfo->SetKeyboard(Value); }
    void SetMemory(TJvMemoryInfo* Value) { ComputerInfo->SetMemory(Value); }
    void SetMetrics(TJvMetricsInfo* Value) { ComputerInfo->SetMetrics(Value); }
    void SetMisc(TJvMiscInfo* Value) { ComputerInfo->SetMisc(Value); }
    void SetOS(TJvOSVersionInfo* Value) { ComputerInfo->SetOS(Value); }
    void SetReadOnly(bool Value) { ComputerInfo->SetReadOnly(Value); }
    void SetScreen(TJvScreenInfo* Value) { ComputerInfo->SetScreen(Value); }
    void SetSystem(TJvSystemInfo* Value) { ComputerInfo->SetSystem(Value); }

#define TERVIO_INFO_EVENT(Name)                                                    \
    const TJvSystemEvent& Name() const { return ComputerInfo->Name; }              \
    void Set##Name(TJvSystemEvent Handler) { ComputerInfo->Name = std::move(Handler); }
    TERVIO_INFO_EVENT(OnDeviceAdded)
    TERVIO_INFO_EVENT(OnDeviceRemoved)
    TERVIO_INFO_EVENT(OnSettingChange)
    TERVIO_INFO_EVENT(OnCompacting)
    TERVIO_INFO_EVENT(OnPowerBroadcast)
    TERVIO_INFO_EVENT(OnUserChanged)
    TERVIO_INFO_EVENT(OnDeviceChange)
    TERVIO_INFO_EVENT(OnDeviceModeChange)
    TERVIO_INFO_EVENT(OnDisplayChange)
    TERVIO_INFO_EVENT(OnTimeChange)
    TERVIO_INFO_EVENT(OnFontChange)
    TERVIO_INFO_EVENT(OnSysColorChange)
    TERVIO_INFO_EVENT(OnSpoolerStatusChange)
    TERVIO_INFO_EVENT(OnPaletteChanging)
    TERVIO_INFO_EVENT(OnPaletteChanged)
#undef TERVIO_INFO_EVENT

private:
    TInfoFacts facts_;
};
