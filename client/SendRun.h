#pragma once
// The send-barcodes run: read the scanner into the envelope, post the envelope to the panel server,
// judge the reply, record the run in the statistics; the diary, second-panel and FAQ pages; the boxes of
// these roads; the server's reply format and the envelope readers.

#include <cstdint>
#include <functional>
#include <string>

#include "client/ReadingJournal.h"
#include "platform/DateTime.h"

namespace client {

class TClient;

class TSendRun {
public:
    explicit TSendRun(TClient& client);
    TSendRun(const TSendRun&) = delete;
    TSendRun& operator=(const TSendRun&) = delete;

    // --- Actions of the main window -------------------------------------------------------------------------
    void caSendBarcodesExecute();
    void caOpenDiaryExecute();
    void caVareloPanelExecute();
    void caOpenFAQExecute();

    // --- Steps of the run -------------------------------------------------------------------------------------
    // Reads the scanner into the envelope and posts it unless nothing was read and nothing waits. False
    // only when the scanner session failed.
    bool ReadAndSendBarcodes(int& Count, platform::TDateTime& Time);
    // Posts an unsent envelope of another scanner under that scanner's id.
    void SendPendingXMLFile(int& Count, platform::TDateTime& Time);

    // --- The server's reply to a post ---------------------------------------------------------------------------
    // True when the reply begins with a stamp YYMMDDhhmmss (year 2000 + YY) of a valid date and time; Time
    // is then that stamp. False leaves Time as it was.
    static bool ParseServerTime(const std::string& Reply, platform::TDateTime& Time);
    // The text between the first "{" and the first "}" of the reply, when it holds a character.
    static bool ExtractServerMessage(const std::string& Reply, std::string& Message);

    // --- The envelope file --------------------------------------------------------------------------------------
    // True when the file does not exist, else when the device id of its codes element equals ID. The three
    // readers throw EEnvelopeFile for a file that cannot be read as an envelope, or cannot even be looked at.
    static bool XMLFileBelongsTo(const std::string& FileName, const std::string& ID);
    // The device id of the codes element (empty when it has none), or empty when the file does not exist.
    static std::string GetXMLFileDeviceID(const std::string& FileName);
    // The number of items of the codes element; 0 when the file does not exist.
    static int CountXMLBarcodes(const std::string& FileName);

    // --- Boxes and the count panel ------------------------------------------------------------------------------
    void ShowNoConnection();
    void ShowMaintenanceMessage(const std::string& Text);
    void ShowSendFailedMessage();
    void ShowBarcodeCount(int Count);

    TReadingJournal Journal;
    // The update check that the run makes inside its session when the settings ask for one; empty: the
    // client's own, for program files and scanner software alike.
    std::function<void()> CheckForUpdates;

private:
    struct Run;
    void RunSteps(Run& run);
    void ClosingSteps(Run& run);
    void PostAndEvaluate(platform::TDateTime& Time);
    void ShowScannerCheck();
    // Sets an unsent envelope that is no envelope aside, so that the run can go on without it. False when
    // the file could not be read: it stays as it is, unsent.
    bool SetUnreadableEnvelopeAside();
    // The scanner the reading interrogated becomes the one whose id goes with the posts and pages, as
    // after a search, unless an envelope of the scanner before it still waits.
    void TakeOverInterrogatedScanner();
    // The envelope waits, and the user settings file is known to say so.
    bool UnsentFlagOnDisk() const;
    // Whether the program folder takes the envelope and its state; when not, the household is told once.
    bool ProgramFolderWritable();
    // An unsent envelope waits that belongs to a scanner other than ScannerID.
    bool PendingEnvelopeOfAnotherScanner(const std::string& ScannerID);
    void OpenPage(bool (*open)(TClient&), const char* failureTitle);
    // Unreachable: offline (the box shown) or no session (logged). Maintenance: the notice was shown and the
    // session is open. Ready: a session is open and the server takes requests.
    enum class ServerState { Unreachable, Maintenance, Ready };
    ServerState OpenServerSession();

    TClient& client_;
    // The clock's monotonic reading when the run's time was taken (or replaced by an accepting reply): the
    // scanner's clock is set to that time moved on by what has passed since.
    std::int64_t time_taken_at_ = 0;
    // The last reading stopped before the envelope because another scanner's unsent envelope still waits.
    bool read_held_back_ = false;
    // The last reading could not open the scanner's port.
    bool port_failed_ = false;
    // The records that the reading under way dropped as saved in the envelope.
    int dropped_saved_ = 0;
};

}  // namespace client
