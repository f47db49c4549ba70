#pragma once
// The statistics file: one line for each send run that sent barcodes or did not succeed, and the order in
// which the statistics window shows its lines (newest first).

#include <string>
#include <vector>

#include "common/MyMethods.h"
#include "platform/DateTime.h"

namespace client {

class TClient;

class TStatistics {
public:
    explicit TStatistics(TClient& client) : client_(client) {}
    TStatistics(const TStatistics&) = delete;
    TStatistics& operator=(const TStatistics&) = delete;

    // One record of a run: its time, then a TAB and "%d Barcodes, ScannerID: %s Port: %s" with the count,
    // the stored scanner id from its ninth character on and the port, then the result word.
    void AddStatisticsLine(int Count, const std::string& StoredID, platform::TDateTime Time, const std::string& Port,
                           const std::string& ResultWord);

    // The handler of "Statistik ansehen...": the file's lines, newest first, in the statistics window.
    void caShowStatsExecute();
    // The statistics file's lines as stored, newest first.
    std::vector<std::string> SortedLines();

    // A run's time as its line gives it: the short date, a blank and the long time of the user's locale;
    // the date alone when the time of day is 00:00:00 (as for a run that never took a time).
    static std::string TimeText(platform::TDateTime Time);
    // The time of a line: its text between the first "[" and the "]" after it, read back in the same
    // formats. False when the line has none or it cannot be read.
    static bool LineTime(const std::string& Line, platform::TDateTime& Time);
    // Negative when the line at Index1 comes first: the later time first, times less than a millisecond
    // apart equal, and a line whose time cannot be read after every line whose time can.
    static int CompareStatisticsLines(const MyMethods::TStrings& List, int Index1, int Index2);

private:
    TClient& client_;
};

}  // namespace client
