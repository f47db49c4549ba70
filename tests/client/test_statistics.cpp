// The statistics file's line format and the order in which the statistics window shows the lines.

#include <gtest/gtest.h>

#include "client/ClientRig.h"
#include "client/Statistics.h"

using client::TStatistics;
using platform::EncodeDateTime;

namespace {

class Statistics : public testsupport::ClientRig {};

TEST_F(Statistics, ALineCarriesTimeCountIdFromItsNinthCharacterPortAndResult) {
    TStatistics& stats = client.Statistics;
    stats.AddStatisticsLine(12, "ABCDEFGH12345678", EncodeDateTime(2009, 3, 15, 14, 30, 45), "COM3", "Erfolgreich");
    // The time of a run that never took one is the zero date alone; a short id gives nothing; a ">" of the
    // title is doubled, one of the result word is not.
    stats.AddStatisticsLine(0, "ABCDEFGH", 0, "COM1", "");
    stats.AddStatisticsLine(3, "12345678>9", EncodeDateTime(2009, 3, 16, 0, 0, 0), "COM>2", "Internet fehler>x");
    EXPECT_EQ(dir.read("qelStats.txt"),
              "[03/15/09 14:30:45]\t12 Barcodes, ScannerID: 12345678 Port: COM3>Erfolgreich\r\n"
              "[12/30/99]\t0 Barcodes, ScannerID:  Port: COM1>\r\n"
              "[03/16/09]\t3 Barcodes, ScannerID: >>9 Port: COM>>2>Internet fehler>x\r\n");
}

TEST_F(Statistics, TheWindowShowsTheLinesAsStoredNewestFirstWithUnreadableTimesLast) {
    const std::vector<std::string> stored = {
        "[03/15/09 14:30:45]\t12 Barcodes, ScannerID: 12345678 Port: COM3>Erfolgreich",
        "[12/30/99]\t0 Barcodes, ScannerID:  Port: COM1>",
        "no time at all",
        "[03/16/09 08:00:00]\t2 Barcodes, ScannerID: 12345678 Port: COM3>Erfolgreich",
        "[15.03.2009 10:00:00]\twritten under another date format>Erfolgreich",
        "[03/15/09]\t0 Barcodes, ScannerID: 12345678 Port: COM3>Scanner fehler",
        "[03/15/09 23:59:59]\t1 Barcodes, ScannerID: 1>>2 Port: COM3>Erfolgreich",
    };
    std::string file;
    for (const std::string& line : stored) file += line + "\r\n";
    dir.write("qelStats.txt", file);

    client.Statistics.caShowStatsExecute();
    ASSERT_EQ(ui.StatisticsShown.size(), 1u);
    const std::vector<std::string>& shown = ui.StatisticsShown[0];
    ASSERT_EQ(shown.size(), stored.size());
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 5),
              (std::vector<std::string>{stored[3], stored[6], stored[0], stored[5], stored[1]}));
    // The two lines whose time cannot be read come last, in either order.
    EXPECT_TRUE((shown[5] == stored[2] && shown[6] == stored[4]) || (shown[5] == stored[4] && shown[6] == stored[2]));
    EXPECT_EQ(ui.BusyDepth, 0);
    EXPECT_EQ(ui.BusyCalls, 1);

    // Each showing reads the file again.
    client.Statistics.AddStatisticsLine(1, "", EncodeDateTime(2010, 1, 1, 9, 0, 0), "COM1", "Erfolgreich");
    client.Statistics.caShowStatsExecute();
    ASSERT_EQ(ui.StatisticsShown.size(), 2u);
    EXPECT_EQ(ui.StatisticsShown[1].front(), "[01/01/10 09:00:00]\t1 Barcodes, ScannerID:  Port: COM1>Erfolgreich");
}

TEST_F(Statistics, WithoutAFileTheWindowOpensEmpty) {
    client.Statistics.caShowStatsExecute();
    ASSERT_EQ(ui.StatisticsShown.size(), 1u);
    EXPECT_TRUE(ui.StatisticsShown[0].empty());
}

TEST(StatisticsOrder, LaterTimeFirstAndTimesWithinAMillisecondEqual) {
    const MyMethods::TStrings lines = {"[03/15/09 14:30:45]a", "[03/15/09 14:30:46]b", "[03/15/09 14:30:45]c", "x[",
                                       "[03/15/09 14:30:45"};
    EXPECT_GT(TStatistics::CompareStatisticsLines(lines, 0, 1), 0);
    EXPECT_LT(TStatistics::CompareStatisticsLines(lines, 1, 0), 0);
    EXPECT_EQ(TStatistics::CompareStatisticsLines(lines, 0, 2), 0);
    EXPECT_LT(TStatistics::CompareStatisticsLines(lines, 0, 3), 0);
    EXPECT_GT(TStatistics::CompareStatisticsLines(lines, 4, 0), 0);
    EXPECT_EQ(TStatistics::CompareStatisticsLines(lines, 3, 4), 0);
}

}  // namespace
