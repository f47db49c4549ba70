#pragma once
// The update run: download the update list's cabinets, unpack them, check every file that arrived, back
// up and move the files into place, load new scanner software, and re-read the settings and the news.
//
// Everything the update channel delivers is untrusted until checked: a cabinet member must be a plain file
// name, a file the list names must have the list's CRC-32, and a file that can run or decides what runs
// must carry the signature of the running client's publisher, whose signature file travels and is
// installed with it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/CodeSignature.h"
#include "platform/LoadDll.h"

#include "server/Internet.h"

namespace client {

class TClient;

// The update window as the run drives it. The window implements it; tests record it.
class UpdateWindowUi {
public:
    virtual ~UpdateWindowUi() = default;
    // Not modal, centred on the main window.
    virtual void ShowWindow() = 0;
    virtual void HideWindow() = 0;
    virtual bool IsWindowVisible() const = 0;
    // The text of the current step.
    virtual void SetMessage(const std::string& text) = 0;
    // The progress bar, 0 to 100.
    virtual void SetProgress(int percent) = 0;
    virtual void SetProgressEnabled(bool enabled) = 0;
    virtual void SetCancelEnabled(bool enabled) = 0;
    // The picture in place of the one that comes with the window.
    virtual void SetPicture(const std::string& path) = 0;
};

class TUpdateRun {
public:
    explicit TUpdateRun(TClient& client);
    ~TUpdateRun();
    TUpdateRun(const TUpdateRun&) = delete;
    TUpdateRun& operator=(const TUpdateRun&) = delete;

    // The window registers itself once it exists; nullptr when it goes.
    void SetWindow(UpdateWindowUi* window) { window_ = window; }
    bool HasWindow() const { return window_ != nullptr; }
    UpdateWindowUi& Window() { return *window_; }

    // The window's caption, and its picture when "Bitmap for Update Form" names a file that exists.
    std::string Caption() const;
    void FormCreate();

    // Carries out the update that the update check left in the HTTP component's list. WithScanner says
    // that the entry named ScannerFileName is scanner software to load. True unless the user cancelled.
    bool RunUpdate(bool WithScanner, const std::string& ScannerFileName);
    // The HTTP component's download progress.
    void DownloadProgress(server::TInternet* Sender, std::int32_t Percent);
    void btnCancelClick() { FCancel = true; }
    // Unpacks a cabinet into Folder and deletes it; false (the cabinet kept) when it is not unpacked whole.
    bool ExtractCabFile(const std::string& CabFile, const std::string& Folder);
    void AddToDeinstallList(const std::string& Path);

    void LoadScannerSoftware(const std::string& FileName, std::int32_t Port);
    void LoadDllProgressStatus(platform::TLoadDll* ASender, std::int16_t Comport, std::int16_t Percentage,
                               std::int16_t Status, const std::string& bstrStatusMsg);
    void ShowScannerUpdateWarning();
    void SetScannerUpdateResult(bool Value);

    // Raised when the update brought a new executable of the client: the caller hands over to the launcher.
    bool FRestart = false;
    // What failed in the last run that was not cancelled: its download, a cabinet that could not be unpacked,
    // a file of the update that was refused, or the scanner software's load (not made, failed or skipped).
    // Empty when nothing did.
    std::string FFailure;
    bool FCancel = false;
    std::unique_ptr<platform::TLoadDll> FLoadDll;
    std::uint8_t FLoadMode = 0;  // 1 while the versions are read, 0 while software is loaded
    bool FVersionRead = false;
    bool FLoadFinished = false;
    // A load was started in this run: only then is the scanner cleared and searched afterwards.
    bool FLoadRan = false;
    // The load of this run could not start, or reported an error or no end.
    bool FLoadFailed = false;

    // The running client's executable (the running program unless set): a file of its name stays in the
    // update folder for the launcher, and its signature names the publisher whose program files are
    // installed.
    std::string ClientExecutable;
    // The longest wait for the end of a scanner-software load; a load still running then is stopped.
    static constexpr std::uint32_t LoadTimeLimitMs = 30u * 60u * 1000u;

private:
    UpdateWindowUi& W();
    // Lets pending window messages run, and with them the loader's reports.
    void ProcessMessages();
    // The rules for the files of the update folder; false when the user cancelled meanwhile.
    bool HandleUpdateFiles(const std::vector<std::string>& names);
    void HandleFile(const std::string& name, bool withSignature, const platform::codesign::Publisher& publisher);
    bool MatchesListedCRC(const std::string& name);
    void DeleteUpdateFile(const std::string& name);
    // Deletes every cabinet of the update folder, whole or still arriving: what a download that failed, a
    // cancel, or a run that died left is no update.
    void RemoveCabinets();
    // Backs up (when asked) and moves one file into the program folder; false when the move failed.
    bool InstallFile(const std::string& name, bool withBackup, bool signedProgram = false);
    void LoadScannerFile(const std::string& ScannerFileName);
    bool ScannerHoldsNoRecords();
    void Fail(const std::string& what);
    // A file of the update that is not installed: logged under title, and the run fails.
    void Refuse(const std::string& title, const std::string& text);

    TClient& client_;
    UpdateWindowUi* window_ = nullptr;
    // The update list's entries as they were downloaded.
    std::vector<server::TUpdateItem> listed_;
    bool delivering_ = false;
};

}  // namespace client
