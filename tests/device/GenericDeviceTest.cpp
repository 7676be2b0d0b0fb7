/*
 * Tests GenericDevice over two kinds of transport. Most tests run it on ScriptedProtocol, whose
 * counters and scripted answers show how many purges, writes, reads and closes each call makes,
 * and how the timed Read and Write loops behave against the clock. The fixture tests run it on a
 * UsbProtocol bound to an emulated bridge, so that the closing of handles and the errors from the
 * driver are checked at the driver itself.
 */
#include <DeviceException.h>
#include <EmulatedFtdiDriver.h>
#include <GenericDevice.h>
#include <Helpers.h>
#include <UsbProtocol.h>

#include "LogReader.h"
#include "ScriptedProtocol.h"

#include <gtest/gtest.h>

using namespace ORV;
using ORV::TestSupport::ScriptedProtocol;

namespace {

// Catches only DeviceException; an Exception of any other kind escapes and fails the test.
template <typename Call>
std::string DeviceErrorOf(Call call)
{
    try {
        call();
    } catch (const DeviceException& error) {
        return error.what();
    }
    return "no exception";
}

TEST(GenericDevice, TakesItsUidFromTheTransport)
{
    auto protocol = std::make_shared<ScriptedProtocol>();
    GenericDevice device(protocol);
    // The uid comes from the transport's identity, and construction performs no I/O, as the zero
    // total of writes, reads and purges shows.
    EXPECT_EQ(device.GetUid(), "Scripted::SN1");
    EXPECT_EQ(device.GetFamily(), "Generic Device");
    EXPECT_EQ(device.GetProperties().size(), 2u);
    EXPECT_TRUE(device.GetConfig().empty());
    EXPECT_TRUE(device.GetStatus().empty());
    EXPECT_FALSE(device.IsUpdateable());
    EXPECT_EQ(device.GetProtocol(), protocol);
    EXPECT_EQ(protocol->writes + protocol->readCalls + protocol->purges, 0);
}

TEST(GenericDevice, FailingTransportIdGivesAFreshUuidEachRefresh)
{
    auto protocol = std::make_shared<ScriptedProtocol>();
    // With the id failing, the uid falls back to a new UUID: 36 characters with a dash at index 8,
    // and a different one after each refresh.
    protocol->fFailId = true;
    GenericDevice device(protocol);
    const std::string first = device.GetUid();
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(first[8], '-');
    device.RefreshProperties();
    EXPECT_NE(device.GetUid(), first);
    EXPECT_EQ(device.GetUid().size(), 36u);
}

TEST(GenericDevice, EmptyTransportIsRefused)
{
    EXPECT_EQ(DeviceErrorOf([] { GenericDevice device(nullptr); }),
              "Attempt to initialize device with invalid protocol");
}

TEST(GenericDevice, NonTextUidOrFamilyIsAnUnexpectedFormat)
{
    GenericDevice device(std::make_shared<ScriptedProtocol>());
    // Storing a non-string value in the uid or family attribute makes its getter throw, while the
    // property map keeps both keys.
    device.GetProperties().at("uid")->Set(int32_t(5));
    EXPECT_EQ(DeviceErrorOf([&] { device.GetUid(); }), "Unexpected device attribute format for key uid");
    device.GetProperties().at("family")->Set(uint32_t(1));
    EXPECT_EQ(DeviceErrorOf([&] { device.GetFamily(); }), "Unexpected device attribute format for key family");
    const AttributeMap properties = device.GetProperties();
    EXPECT_EQ(properties.size(), 2u);
    EXPECT_TRUE(properties.count("uid") && properties.count("family"));
}

TEST(GenericDevice, CannotBeUpdatedEvenWithoutTargets)
{
    GenericDevice device(std::make_shared<ScriptedProtocol>());
    // The refusal does not depend on the target list; even an empty list throws.
    EXPECT_EQ(DeviceErrorOf([&] { device.UpdateFirmware({}); }), "Cannot update generic device");
}

TEST(GenericDevice, WriteWithoutTimeoutMakesOnePurgeAndOneWrite)
{
    auto protocol = std::make_shared<ScriptedProtocol>();
    // A timeout of 0 means one purge and one write attempt: the transport takes 4 of the 10 bytes,
    // and Write reports 4 without retrying.
    protocol->writeCounts = {4};
    GenericDevice device(protocol);
    EXPECT_EQ(device.Write("0123456789", 10, 0), 4u);
    EXPECT_EQ(protocol->purges, 1);
    EXPECT_EQ(protocol->writes, 1);
}

TEST(GenericDevice, WriteGoesOnUntilEverythingIsWritten)
{
    auto protocol = std::make_shared<ScriptedProtocol>();
    // Scripted counts of 10 and 20 bytes: the first write leaves 20 bytes, the second takes them,
    // so two writes total 30 and the data arrive in order.
    protocol->writeCounts = {10, 20};
    GenericDevice device(protocol);
    const std::string data(30, 'w');
    EXPECT_EQ(device.Write(data.data(), data.size(), 1000), 30u);
    EXPECT_EQ(protocol->writes, 2);
    EXPECT_EQ(protocol->written, data);
}

TEST(GenericDevice, WriteStopsAtTheDeadline)
{
    auto protocol = std::make_shared<ScriptedProtocol>();
    // With the transport accepting nothing, Write keeps retrying until the 30 ms deadline has
    // passed, then returns 0.
    protocol->writeLimit = 0;
    GenericDevice device(protocol);
    const int64_t start = NowMs();
    EXPECT_EQ(device.Write("abc", 3, 30), 0u);
    EXPECT_GE(NowMs() - start, 30);
    EXPECT_GT(protocol->writes, 1);
}

TEST(GenericDevice, ReadWithoutTimeoutMakesOneRead)
{
    auto protocol = std::make_shared<ScriptedProtocol>();
    GenericDevice device(protocol);
    char buffer[8];
    // A timeout of 0 gives exactly one read, which here finds nothing.
    EXPECT_EQ(device.Read(buffer, sizeof(buffer), 0), 0u);
    EXPECT_EQ(protocol->readCalls, 1);
}

TEST(GenericDevice, ReadEndsAtTheFirstQuietReadAfterData)
{
    auto protocol = std::make_shared<ScriptedProtocol>();
    // The first read yields hello and the next yields nothing, which ends the loop after two
    // reads. The buffer was filled with x beforehand, so the 11 zero bytes after hello show that
    // Read clears the unused part.
    protocol->reads = {"hello"};
    GenericDevice device(protocol);
    char buffer[16];
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(device.Read(buffer, sizeof(buffer), 1000), 5u);
    EXPECT_EQ(protocol->readCalls, 2);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(std::string(buffer + 5, 11), std::string(11, '\0'));
}

TEST(GenericDevice, ReadJoinsPiecesUntilTheBufferIsFull)
{
    auto protocol = std::make_shared<ScriptedProtocol>();
    // Pieces of 3 and 5 bytes fill the 8-byte buffer exactly; the loop stops there, and the third
    // piece is never taken.
    protocol->reads = {"abc", "defgh", "ijk"};
    GenericDevice device(protocol);
    char buffer[8];
    EXPECT_EQ(device.Read(buffer, sizeof(buffer), 1000), 8u);
    EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
}

TEST(GenericDevice, SilentReadReturnsNothingOnlyAfterTheTimeout)
{
    auto protocol = std::make_shared<ScriptedProtocol>();
    // Each empty read takes 5 ms; with nothing arriving, Read keeps reading until the 100 ms
    // timeout has passed and returns 0.
    protocol->readDelayMs = 5;
    GenericDevice device(protocol);
    char buffer[8];
    const int64_t start = NowMs();
    EXPECT_EQ(device.Read(buffer, sizeof(buffer), 100), 0u);
    EXPECT_GE(NowMs() - start, 100);
    EXPECT_GE(protocol->readCalls, 2) << "reads again until the time is up";
}

TEST(GenericDevice, DestructorClosesTheTransportAndSwallowsAFailure)
{
    auto protocol = std::make_shared<ScriptedProtocol>();
    // The close is made to fail: the destructor still calls it once and lets no exception out of
    // the block.
    protocol->fFailClose = true;
    {
        GenericDevice device(protocol);
    }
    EXPECT_EQ(protocol->closes, 1);
}

class GenericDeviceOverUsbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetFtdiDriver(m_driver);
        m_driver->Attach(m_bridge);
    }
    void TearDown() override { SetFtdiDriver(nullptr); }

    std::shared_ptr<EmulatedFtdiDriver> m_driver = std::make_shared<EmulatedFtdiDriver>();
    // A bridge with serial FT9 and description Cable, listed under the key Cable::FT9.
    std::shared_ptr<EmulatedFtdiDevice> m_bridge = std::make_shared<EmulatedFtdiDevice>("FT9", "Cable");
};

TEST_F(GenericDeviceOverUsbTest, ReleasingTheLastHolderClosesAnOpenHandle)
{
    // The handle stays open while any shared pointer holds the device, here one of IDevice type;
    // only the last release closes it, with a single close at the driver.
    auto device = std::make_shared<GenericDevice>(
        std::make_shared<UsbProtocol>(UsbProtocol::ListDevices().at("Cable::FT9")));
    EXPECT_EQ(device->GetUid(), "Cable::FT9");
    std::shared_ptr<IDevice> update = device;
    device.reset();
    EXPECT_TRUE(m_bridge->IsOpen());
    update.reset();
    EXPECT_FALSE(m_bridge->IsOpen());
    EXPECT_EQ(m_driver->CallCount(FtOperation::Close), 1);
}

TEST_F(GenericDeviceOverUsbTest, ReleasingADeviceWithAClosedTransportDoesNotTouchTheDriver)
{
    auto protocol = std::make_shared<UsbProtocol>(UsbProtocol::ListDevices().at("Cable::FT9"));
    auto device = std::make_shared<GenericDevice>(protocol);
    protocol->Close();
    protocol.reset();
    // The counts are cleared after the explicit Close, so only calls made by the device's
    // destructor would be counted; a transport that is already closed gets none.
    m_driver->ResetCallCounts();
    device.reset();
    EXPECT_EQ(m_driver->TotalCallCount(), 0);
}

TEST_F(GenericDeviceOverUsbTest, TransportErrorsPassThroughTheTimedLoops)
{
    GenericDevice device(std::make_shared<UsbProtocol>(UsbProtocol::ListDevices().at("Cable::FT9")));
    // The driver's reads are made to fail with an I/O error; the timed Read loop passes the
    // transport's error on instead of retrying until the timeout.
    m_bridge->Faults().Fail(FtOperation::Read, FtIoError, 1);
    char buffer[4];
    try {
        device.Read(buffer, sizeof(buffer), 100);
        FAIL() << "no exception";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "Failed to read from USB device - serial number FT9");
    }
}

} // namespace
