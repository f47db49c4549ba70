#pragma once
// The main window's share of the client's settings: the values of the shipped settings file that stay with
// the client's behaviour (the others go straight to the scanner and HTTP components when they are read),
// and the path getters through which the client finds its files. Folder values use "/" and end with one
// separator; settings files may write "\" (as "Update\"), which is read as a separator.

#include <string>

namespace client {

class TClient;

struct TSettings {
    // --- shipped file, "CONTACT DALVEK" ---------------------------------------------------------------------
    std::string HotlineAddress;
    std::string DalvekHomepage;
    std::string HotlinePhoneNumber;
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
    int FormTop = 90;
    int FormLeft = 120;
};

}  // namespace client
