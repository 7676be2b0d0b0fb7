#include "FakeDevice.h"

#include <UpdateBatch.h>

#include "ProcessUntil.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

using namespace ORV;
using ORV::TestSupport::FakeDevice;
using ORV::TestSupport::ProcessUntil;

namespace {

// Notes, for each update, the thread that started the thread it runs on
// (a pool's thread object belongs to the thread that made it).
class StarterNotingDevice : public FakeDevice
{
public:
    StarterNotingDevice(const std::string& serial, std::mutex& mutex, std::vector<QThread*>& starters)
        : FakeDevice(serial)
        , m_mutex(mutex)
        , m_starters(starters)
    {
    }

    void UpdateFirmware(UpdateTargets targets) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_starters.push_back(QThread::currentThread()->thread());
        }
        FakeDevice::UpdateFirmware(std::move(targets));
    }

private:
    std::mutex& m_mutex;
    std::vector<QThread*>& m_starters;
};

// The global pool as small as a two-core machine makes it.
class UpdateBatchTest : public ::testing::Test
{
protected:
    void SetUp() override { QThreadPool::globalInstance()->setMaxThreadCount(2); }
    void TearDown() override { QThreadPool::globalInstance()->setMaxThreadCount(m_globalThreads); }

    const int m_globalThreads = QThreadPool::globalInstance()->maxThreadCount();
};

// Starts the batch over the fakes, each held in its update, and returns once
// every one of them is in it.
QFuture<bool> StartHeld(UpdateBatch& batch, const std::vector<std::shared_ptr<FakeDevice>>& fakes)
{
    QList<std::shared_ptr<IDevice>> devices;
    for (const auto& fake : fakes) {
        fake->Hold(true);
        devices.append(fake);
    }
    QFuture<bool> future = batch.Start(devices, Update({{"main", "S0\n"}}));
    for (const auto& fake : fakes) {
        EXPECT_TRUE(fake->WaitForUpdates(1)) << "an update waited for a thread";
    }
    return future;
}

TEST_F(UpdateBatchTest, EveryDeviceRunsAtOnceAndTheGlobalPoolStaysFree)
{
    std::vector<std::shared_ptr<FakeDevice>> fakes;
    for (int i = 0; i < 8; ++i) {
        fakes.push_back(std::make_shared<FakeDevice>(std::to_string(i)));
    }
    UpdateBatch batch;
    QFuture<bool> future = StartHeld(batch, fakes);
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

// Starting a thread costs its starter a fraction of a millisecond: for a
// rack of gateways the window's thread would stall for tens of them.
TEST_F(UpdateBatchTest, TheCallerStartsOneThreadOfTheBatchWhichStartsTheOthers)
{
    constexpr int Count = 16;
    std::mutex mutex;
    std::vector<QThread*> starters;
    std::vector<std::shared_ptr<FakeDevice>> fakes;
    for (int i = 0; i < Count; ++i) {
        fakes.push_back(std::make_shared<StarterNotingDevice>(std::to_string(i), mutex, starters));
    }
    UpdateBatch batch;
    QFuture<bool> future = StartHeld(batch, fakes);
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(starters.size(), size_t(Count));
        EXPECT_EQ(std::count(starters.begin(), starters.end(), QThread::currentThread()), 1);
    }
    for (const auto& fake : fakes) {
        fake->Hold(false);
    }
    future.waitForFinished();
    EXPECT_EQ(future.results(), QVector<bool>(Count, true).toList());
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
