#pragma once
// The main window's share of the client's settings: the values of the shipped settings file that stay with
// the client's behaviour (the others go straight to the scanner and HTTP components when they are read).
// Names of files and folders are relative to the program folder and stay inside it (common/RelativeName.h):
// folder values use "/" and end with one; settings files may write "\" (as "Update\"), read as a separator.

#include <stdexcept>
#include <string>

namespace client {

inline constexpr const char* ProductName = "Tervio-Client";
// The shipped settings file in the program folder; the client only reads it.
inline constexpr const char* ShippedSettingsFileName = "Tervio-Client.dat";

// Values that belong to an installation: the shipped settings file sets them. These defaults are examples
// under reserved example names, so that a file without them reaches nobody's real server or hotline.
inline constexpr const char* DefaultServer = "panel.example.com";
inline constexpr const char* DefaultHotlineAddress = "hotline@example.com";
inline constexpr const char* DefaultHomepage = "https://www.example.com/";
inline constexpr const char* DefaultHotlinePhone = "+44 20 7946 0958";

// The scanner id stands in the user settings file in a stored form: each character of the first set is
// replaced by the one at the same place of the second (the sent form is what the server receives). The
// sets are a permutation of each other, so the two directions are exact inverses. Installations that
// share user settings files must keep them.
inline constexpr const char* StoredScannerIdChars = "358";
inline constexpr const char* SentScannerIdChars = "583";
std::string ScannerIdSentForm(const std::string& stored);
std::string ScannerIdStoredForm(const std::string& sent);

// A user settings file that could not be written; the message names the file.
class TSettingsWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TSettings {
    // --- shipped file, "CONTACT DALVEK" ---------------------------------------------------------------------
    std::string HotlineAddress = DefaultHotlineAddress;
    std::string DalvekHomepage = DefaultHomepage;
    std::string HotlinePhoneNumber = DefaultHotlinePhone;
    int DownloadAskLimit = 20480;  // -1: never ask

    // --- shipped file, "PROGRAM INIT" -----------------------------------------------------------------------
    std::string UpdateDirectory = "Update/";
    std::string BackupDirectory = "Backup/";
    std::string LogFileName = "qelLog.txt";
    std::string StatsFileName = "qelStats.txt";
    std::string BitmapForMainForm;
    std::string BitmapForMessageForm;
    std::string BitmapForUpdateForm;
    std::string ScannerSoftwareExtension = "S32";
    std::string ClickersOSExtension = "hex";
    std::string FilesInSupportMail = "qelLog.txt";
    std::string KlickerUSBIdent = "USB Code Reader";
    bool VareloPanelButton = false;
    std::string ParameterFileName = "Scanner Parameter.ini";
    bool TimedStatusbar = true;
    bool AlwaysScannerUpdate = false;
    bool OpenDiaryAfterSending = false;
    bool NoScannerButtonDisable = true;
    bool NoScannerDialog = false;

    // --- shipped file, "XML HEADER" -------------------------------------------------------------------------
    std::string Software = "KPV_2";
    std::string ConnectionType = "1";
    std::string Device = "0";

    // --- shipped file, "APPEARANCE" -------------------------------------------------------------------------
    bool InfoActive = true;
    bool FAQActive = true;
    bool HelpMailActive = true;
    bool ShowStatsActive = true;
    bool ShowMessagesActive = true;
    bool ChangeVolumeActive = true;
    bool SendBarcodesActive = true;
    bool OpenDiaryActive = true;
    bool ConnectionMessageActive = false;
    bool ShowFindScannerButton = true;
    bool FindScannerInHelpMenu = false;
    bool SoftwareUpdateInHelpMenu = false;
    bool ScannerUpdateInHelpMenu = false;
    bool SearchUpdatesWhileSending = true;
    bool ShowBarcodesSentNumber = false;
    bool WriteSysInfosInMailBody = true;
    bool WriteSysInfosInMailAttachment = false;
    bool WriteMailBody = false;
    bool SendBarcodesButton = true;
    bool EditBarcodesButton = true;
    std::string AlternativeVareloPanelCaption;
    std::string AlternativeBarcodesReadCaption;
    std::string AlternativeBarcodesEditCaption;
    std::string AlternativeScannerSearchCaption;

    // --- user settings file -----------------------------------------------------------------------------------
    // Full path, formed by every load from "Name of Ini File".
    std::string UserSettingsFile;
    // The scanner parameter file's full path, formed by every load.
    std::string ParameterFilePath;
    int FormTop = 90;
    int FormLeft = 120;
};

// What a run knows of the values that the user settings file keeps. A file that was read, or that is not
// there, tells them all. After a read that failed, a value is known only once the run learns it itself: a save
// writes those and leaves the file's own value for every other, so that one failed read does not put default
// port and scanner id over the household's at the exit.
struct TUserValuesKnown {
    bool FileRead = false;        // the start read the file: every value but the deleted message ids
    bool DeletedIDsRead = false;  // the deleted message ids were read
    // A search found the scanner: its port, volume, id, software, Klicker kind and the update flag.
    bool Scanner = false;
    bool Port = false;            // the user chose the port
    bool Volume = false;          // the user set the scanner's volume
    bool UpdateScanner = false;   // a scanner-software load decided the update flag
    bool NewsOnStartup = false;   // the user switched the news at start
    // The browser the shipped file names, and where the start put the window: a browser found or chosen,
    // or a window moved, since then are learned.
    std::string ShippedBrowser;
    int PlacedLeft = 0;
    int PlacedTop = 0;
};

}  // namespace client
