#include <EmulatedFtdiDriver.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ORV;

namespace {

FtDeviceListNode OnlyRecord(EmulatedFtdiDriver& driver)
{
    uint32_t count = 0;
    EXPECT_EQ(driver.FtCountDevices(&count), FtOk);
    EXPECT_EQ(count, 1u);
    FtDeviceListNode node;
    uint32_t filled = 1;
    EXPECT_EQ(driver.FtGetDeviceList(&node, &filled), FtOk);
    return node;
}

// The same chip pulled out and plugged back: what the host held of the old
// attachment is dead, whatever the chip does afterwards.
TEST(EmulatedFtdiDriverTest, AReplugLeavesTheOldHandleDeadAndListsTheBridgeNotOpened)
{
    EmulatedFtdiDriver driver;
    const auto bridge = std::make_shared<EmulatedFtdiDevice>("FT1", "Cable");
    driver.Attach(bridge);
    FtHandle old = nullptr;
    ASSERT_EQ(driver.FtOpenBySerial("FT1", FtOpenBySerialNumber, &old), FtOk);
    EXPECT_EQ(OnlyRecord(driver).handle, old);

    driver.Detach(bridge);
    driver.Attach(bridge);
    const FtDeviceListNode replugged = OnlyRecord(driver);
    EXPECT_EQ(replugged.flags, 0u);
    EXPECT_EQ(replugged.handle, nullptr);

    uint8_t byte = 'x';
    uint32_t moved = 0;
    EXPECT_EQ(driver.FtRead(old, &byte, 1, &moved), FtDeviceNotFound);
    EXPECT_EQ(driver.FtWrite(old, &byte, 1, &moved), FtDeviceNotFound);
    EXPECT_EQ(driver.FtPurge(old, FtPurgeRx | FtPurgeTx), FtDeviceNotFound);
    EXPECT_EQ(driver.FtSetBaudRate(old, 115200), FtDeviceNotFound);
    EXPECT_TRUE(bridge->HostWrites().empty());

    FtHandle fresh = nullptr;
    ASSERT_EQ(driver.FtOpenBySerial("FT1", FtOpenBySerialNumber, &fresh), FtOk);
    EXPECT_NE(fresh, old);
    // Closing the dead handle succeeds and leaves the new one open.
    EXPECT_EQ(driver.FtClose(old), FtOk);
    EXPECT_EQ(driver.FtClose(old), FtInvalidHandle);
    EXPECT_TRUE(bridge->IsOpen());
    EXPECT_EQ(OnlyRecord(driver).handle, fresh);
    EXPECT_EQ(driver.FtWrite(fresh, &byte, 1, &moved), FtOk);
    EXPECT_EQ(bridge->HostWrites(), std::vector<uint8_t>{'x'});
    EXPECT_EQ(driver.FtClose(fresh), FtOk);
    EXPECT_FALSE(bridge->IsOpen());
}

// An armed fault lets its first calls go ahead, fails the given number,
// recovers, and tells how many it failed until it is cleared.
TEST(EmulatedFtdiDriverTest, AFaultFailsItsCallsAfterTheFirstAndCountsThem)
{
    EmulatedFtdiDriver driver;
    const auto bridge = std::make_shared<EmulatedFtdiDevice>("FT1", "Cable");
    driver.Attach(bridge);
    FtHandle handle = nullptr;
    ASSERT_EQ(driver.FtOpenBySerial("FT1", FtOpenBySerialNumber, &handle), FtOk);
    bridge->Faults().Fail(FtOperation::SetLineFormat, FtIoError, 2, 1);

    std::vector<FtStatus> statuses;
    for (int call = 0; call < 4; ++call) {
        statuses.push_back(driver.FtSetLineFormat(handle, 8, 0, 0));
    }
    EXPECT_EQ(statuses, (std::vector<FtStatus>{FtOk, FtIoError, FtIoError, FtOk}));
    EXPECT_EQ(bridge->Faults().Failed(FtOperation::SetLineFormat), 2);
    EXPECT_EQ(bridge->Faults().Failed(FtOperation::SetFlowControl), 0);
    EXPECT_EQ(driver.Faults().Failed(FtOperation::SetLineFormat), 0) << "armed on the bridge alone";

    bridge->Faults().Clear();
    EXPECT_EQ(bridge->Faults().Failed(FtOperation::SetLineFormat), 0);
    EXPECT_EQ(driver.FtClose(handle), FtOk);
}

} // namespace
