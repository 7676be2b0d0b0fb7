#include "FakeDevice.h"

#include <UpdateBatch.h>

#include "ProcessUntil.h"

#include <QThreadPool>
#include <QtConcurrent>

#include <gtest/gtest.h>

using namespace ORV;
using ORV::TestSupport::FakeDevice;
using ORV::TestSupport::ProcessUntil;

namespace {

// The global pool as small as a two-core machine makes it.
class UpdateBatchTest : public ::testing::Test
{
protected:
    void SetUp() override { QThreadPool::globalInstance()->setMaxThreadCount(2); }
    void TearDown() override { QThreadPool::globalInstance()->setMaxThreadCount(m_globalThreads); }

    const int m_globalThreads = QThreadPool::globalInstance()->maxThreadCount();
};

TEST_F(UpdateBatchTest, EveryDeviceRunsAtOnceAndTheGlobalPoolStaysFree)
{
    QList<std::shared_ptr<IDevice>> devices;
    std::vector<std::shared_ptr<FakeDevice>> fakes;
    for (int i = 0; i < 8; ++i) {
        fakes.push_back(std::make_shared<FakeDevice>(std::to_string(i)));
        fakes.back()->Hold(true);
        devices.append(fakes.back());
    }
    UpdateBatch batch;
    QFuture<bool> future = batch.Start(devices, Update({{"main", "S0\n"}}));
    for (const auto& fake : fakes) {
        EXPECT_TRUE(fake->WaitForUpdates(1)) << "an update waited for a thread";
    }
    // A discovery run or the update check needs a thread while the batch runs.
    QFuture<int> other = QtConcurrent::run([] { return 1; });
    EXPECT_TRUE(ProcessUntil([&] { return other.isFinished(); })) << "no free thread on the global pool";

    EXPECT_FALSE(future.isFinished());
    for (const auto& fake : fakes) {
        fake->Hold(false);
    }
    future.waitForFinished();
    EXPECT_EQ(future.results(), QList<bool>({true, true, true, true, true, true, true, true}));
}

TEST_F(UpdateBatchTest, ResultsKeepTheDeviceOrderWhateverEndsFirst)
{
    auto slow = std::make_shared<FakeDevice>("1");
    auto failing = std::make_shared<FakeDevice>("2");
    slow->Hold(true);
    failing->Fail(true);
    UpdateBatch batch;
    QFuture<bool> future = batch.Start({slow, nullptr, failing}, Update({{"main", "S0\n"}}));
    ASSERT_TRUE(failing->WaitForUpdates(1));
    ASSERT_TRUE(slow->WaitForUpdates(1));
    slow->Hold(false);
    future.waitForFinished();
    EXPECT_EQ(future.results(), QList<bool>({true, false, false}));
}

TEST_F(UpdateBatchTest, WaitingForTheBatchLastsUntilItsLastTaskEnds)
{
    auto device = std::make_shared<FakeDevice>("1");
    device->Hold(true);
    UpdateBatch batch;
    const QFuture<bool> future = batch.Start({device}, Update({{"main", "S0\n"}}));
    ASSERT_TRUE(device->WaitForUpdates(1));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        device->Hold(false);
    });
    batch.WaitForDone();
    EXPECT_EQ(device->Finished(), 1);
    EXPECT_TRUE(future.isFinished());
    release.join();
}

} // namespace
