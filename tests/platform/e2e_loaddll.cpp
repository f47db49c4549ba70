// The fake loader with a real worker: its reports are made on the worker's thread and reach the handler
// on the thread that delivers them, in the order they were made.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/LoadDll.h"
#include "support/FakeLoadDll.h"
#include "support/TempDir.h"

TEST(LoadDllWorker, ReportsOfTheWorkerReachTheDeliveringThreadInOrder) {
    testsupport::TempDir program;
    program.write("S32", "software");
    testsupport::FakeLoadDllScript script("os", "ok", 2);
    platform::TLoadDll control(testsupport::InstallFakeLoadDll(program.folder()));
    control.SetComport(4);
    control.SetFilename(program.file("S32"));

    std::vector<int16_t> statuses;
    std::vector<int16_t> percentages;
    const auto self = std::this_thread::get_id();
    bool otherThread = false;
    control.ProgressStatus = [&](platform::TLoadDll*, int16_t, int16_t percentage, int16_t status,
                                 const std::string&) {
        otherThread = otherThread || std::this_thread::get_id() != self;
        statuses.push_back(status);
        percentages.push_back(percentage);
    };
    control.StartLoad();
    EXPECT_TRUE(statuses.empty());  // made by the worker, but not delivered yet
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((statuses.empty() || statuses.back() != 1020) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        control.DeliverEvents();
    }
    EXPECT_FALSE(otherThread);
    ASSERT_GE(statuses.size(), 3u);
    EXPECT_EQ(statuses.front(), 2000);
    EXPECT_EQ(statuses.back(), 1020);
    for (std::size_t i = 1; i < percentages.size(); ++i) EXPECT_GE(percentages[i], percentages[i - 1]);
}
