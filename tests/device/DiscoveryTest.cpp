#include <DeviceRegistry.h>
#include <EmulatedFtdiDriver.h>
#include <Exception.h>
#include <GatewayEmulator.h>
#include <GenericDevice.h>
#include <UsbGatewayController.h>
#include <UsbGatewayDevice.h>

#include "LogReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <sstream>
#include <thread>

using namespace ORV;

namespace {

using Uids = std::vector<std::string>;

class DiscoveryTest : public ::testing::Test
{
protected:
    void SetUp() override { SetFtdiDriver(m_driver); }

    void TearDown() override
    {
        // The registry outlives the test: leave it empty for the next one.
        for (const auto& device : m_driver->Devices()) {
            m_driver->Detach(device);
        }
        m_driver->Faults().Clear();
        Uids added;
        Uids removed;
        m_controller.Scan(added, removed);
        SetFtdiDriver(nullptr);
    }

    // A gateway whose version reply carries the given serial number, so its uid is that number.
    std::shared_ptr<GatewayEmulator> AttachGateway(const std::string& bridgeSerial, uint16_t gatewaySerial)
    {
        auto gateway = std::make_shared<GatewayEmulator>(bridgeSerial, "VESK Gateway", GatewayMode::Application,
                                                         GatewayFirmware{1, 9, gatewaySerial}, GatewayRegisters{},
                                                         "Gateway");
        m_driver->Attach(gateway);
        return gateway;
    }

    // A bridge behind which nothing answers.
    std::shared_ptr<EmulatedFtdiDevice> AttachCable(const std::string& bridgeSerial)
    {
        auto cable = std::make_shared<EmulatedFtdiDevice>(bridgeSerial, "USB Cable");
        m_driver->Attach(cable);
        return cable;
    }

    void Scan(Uids& added, Uids& removed) { m_controller.Scan(added, removed); }

    static std::vector<std::string> Without(std::vector<std::string> lines, const std::string& prefix)
    {
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }),
                    lines.end());
        return lines;
    }

    std::shared_ptr<EmulatedFtdiDriver> m_driver = std::make_shared<EmulatedFtdiDriver>();
    UsbGatewayController m_controller;
};

TEST_F(DiscoveryTest, NoDeviceErasesEverythingAndReportsOnlyGateways)
{
    AttachGateway("FT1", 258);
    AttachCable("FT2");
    Uids added;
    Uids removed;
    Scan(added, removed);
    ASSERT_EQ(added, Uids{"258"});

    for (const auto& device : m_driver->Devices()) {
        m_driver->Detach(device);
    }
    const TestSupport::LogReader log;
    added.clear();
    Scan(added, removed);
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(removed, Uids{"258"});
    EXPECT_EQ(log.Count("[DBG] Found 0 USB devices"), 1u);
    EXPECT_EQ(log.Count("[DBG] ORV USB Gateway has been removed: 258"), 1u);
    EXPECT_EQ(log.Count("[DBG] Generic device has been removed: USB Cable::FT2"), 1u);
    EXPECT_EQ(m_controller.GetDevice("258"), nullptr);
    EXPECT_EQ(m_controller.GetDevice("USB Cable::FT2"), nullptr);
    EXPECT_TRUE(m_controller.GetDeviceUids().empty());
}

TEST_F(DiscoveryTest, AGatewayIsAddedOnceAndARunOverTheSameHardwareDoesNoDeviceIo)
{
    const auto gateway = AttachGateway("FT1", 258);
    Uids added;
    Uids removed;
    {
        const TestSupport::LogReader log;
        Scan(added, removed);
        EXPECT_EQ(log.Count("[DBG] Found 1 USB devices"), 1u);
        EXPECT_EQ(log.Count("[DBG] ORV USB Gateway has been added: 258"), 1u);
    }
    EXPECT_EQ(added, Uids{"258"});
    EXPECT_TRUE(removed.empty());
    const auto device = m_controller.GetDevice("258");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetFamily(), "VESK Gateway");
    EXPECT_EQ(m_controller.GetDeviceUids(), Uids{"258"});
    EXPECT_TRUE(gateway->IsOpen());

    m_driver->ResetCallCounts();
    gateway->ClearHostWrites();
    const TestSupport::LogReader log;
    added.clear();
    Scan(added, removed);
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(log.NewLines(), std::vector<std::string>{"[DBG] Found 1 USB devices"});
    EXPECT_EQ(m_driver->TotalCallCount(), 2);
    EXPECT_EQ(m_driver->CallCount(FtOperation::CountDevices), 1);
    EXPECT_EQ(m_driver->CallCount(FtOperation::GetDeviceList), 1);
    EXPECT_TRUE(gateway->HostWrites().empty());
    EXPECT_EQ(m_controller.GetDevice("258"), device);
}

TEST_F(DiscoveryTest, ANonGatewayIsKeptClosedAsAGenericDevice)
{
    const auto cable = AttachCable("FT2");
    Uids added;
    Uids removed;
    {
        const TestSupport::LogReader log;
        Scan(added, removed);
        EXPECT_EQ(log.Count("[DBG] Generic device has been added: USB Cable::FT2"), 1u);
    }
    EXPECT_TRUE(added.empty());
    const auto device = m_controller.GetDevice("USB Cable::FT2");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetFamily(), "Generic Device");
    EXPECT_FALSE(cable->IsOpen());
    EXPECT_TRUE(m_controller.GetDeviceUids().empty());

    m_driver->ResetCallCounts();
    Scan(added, removed);
    EXPECT_EQ(m_driver->CallCount(FtOperation::OpenBySerial), 0);

    m_driver->Detach(cable);
    const TestSupport::LogReader log;
    Scan(added, removed);
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(log.Count("[DBG] Generic device has been removed: USB Cable::FT2"), 1u);
    EXPECT_EQ(m_controller.GetDevice("USB Cable::FT2"), nullptr);
}

TEST_F(DiscoveryTest, TwoAdaptersReportingOneUidKeepTheFirstAndAddTheUidForEach)
{
    const auto first = AttachGateway("FT1", 300);
    const auto second = AttachGateway("FT2", 300);
    Uids added;
    Uids removed;
    Scan(added, removed);
    EXPECT_EQ(added, Uids({"300", "300"}));
    ASSERT_NE(m_controller.GetDevice("300"), nullptr);
    EXPECT_EQ(m_controller.GetDeviceUids(), Uids{"300"});
    // The one not registered was released at once, closing its bridge.
    EXPECT_NE(first->IsOpen(), second->IsOpen());

    added.clear();
    Scan(added, removed);
    EXPECT_EQ(added, Uids{"300"});
    EXPECT_TRUE(removed.empty());
}

TEST_F(DiscoveryTest, ANewListingWithTheUidOfADeviceErasedInTheSameRunIsAddedByTheNextRun)
{
    const auto old = AttachGateway("FT1", 7);
    Uids added;
    Uids removed;
    Scan(added, removed);
    m_driver->Detach(old);
    AttachGateway("FT2", 7);

    added.clear();
    Scan(added, removed);
    EXPECT_EQ(added, Uids{"7"});
    EXPECT_EQ(removed, Uids{"7"});
    EXPECT_EQ(m_controller.GetDevice("7"), nullptr);

    added.clear();
    removed.clear();
    Scan(added, removed);
    EXPECT_EQ(added, Uids{"7"});
    EXPECT_TRUE(removed.empty());
    EXPECT_NE(m_controller.GetDevice("7"), nullptr);
}

TEST_F(DiscoveryTest, AnUnopenableListingIsSkippedWhileTheOthersAreAddedAndRemoved)
{
    const auto leaving = AttachGateway("FT1", 11);
    Uids added;
    Uids removed;
    Scan(added, removed);

    m_driver->Detach(leaving);
    const auto busy = AttachGateway("FTBUSY", 12);
    busy->Faults().Fail(FtOperation::OpenBySerial, FtDeviceNotOpened);
    AttachGateway("FT3", 13);
    added.clear();
    const TestSupport::LogReader log;
    Scan(added, removed);
    EXPECT_EQ(added, Uids{"13"});
    EXPECT_EQ(removed, Uids{"11"});
    EXPECT_EQ(log.Count("[ERR] Failed to open USB device - serial number FTBUSY"), 1u);
    EXPECT_EQ(m_controller.GetDevice("11"), nullptr);
    EXPECT_EQ(m_controller.GetDevice("12"), nullptr);
    EXPECT_NE(m_controller.GetDevice("13"), nullptr);

    busy->Faults().Clear();
    added.clear();
    removed.clear();
    Scan(added, removed);
    EXPECT_EQ(added, Uids{"12"});
    EXPECT_TRUE(removed.empty());
    EXPECT_NE(m_controller.GetDevice("12"), nullptr);
}

TEST_F(DiscoveryTest, AFailedListingEndsTheRunBeforeAnythingChanges)
{
    const auto gateway = AttachGateway("FT1", 21);
    Uids added;
    Uids removed;
    Scan(added, removed);
    m_driver->Detach(gateway);
    AttachGateway("FT2", 22);

    for (const FtOperation failing : {FtOperation::CountDevices, FtOperation::GetDeviceList}) {
        m_driver->Faults().Fail(failing, FtIoError, 1);
        added.clear();
        removed.clear();
        EXPECT_THROW(Scan(added, removed), Exception);
        EXPECT_TRUE(added.empty());
        EXPECT_TRUE(removed.empty());
        EXPECT_NE(m_controller.GetDevice("21"), nullptr);
        EXPECT_EQ(m_controller.GetDevice("22"), nullptr);
    }
}

TEST_F(DiscoveryTest, LookUpsNeverWaitForARunBusyIdentifyingAGateway)
{
    AttachGateway("FT1", 31);
    Uids added;
    Uids removed;
    Scan(added, removed);

    const auto slow = AttachGateway("FT2", 32);
    slow->HoldAnswers(true);
    std::thread run([this] {
        Uids runAdded;
        Uids runRemoved;
        m_controller.Scan(runAdded, runRemoved);
    });
    ASSERT_TRUE(slow->WaitForHeldAnswers(1, 10000)) << "the run did not reach the new gateway";

    auto lookUps = std::async(std::launch::async, [this] {
        return std::make_pair(m_controller.GetDevice("31") != nullptr, m_controller.GetDeviceUids());
    });
    const bool fReturned = lookUps.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    slow->HoldAnswers(false);
    run.join();
    ASSERT_TRUE(fReturned) << "a look-up waited for the run";
    const auto [fFound, uids] = lookUps.get();
    EXPECT_TRUE(fFound);
    EXPECT_EQ(uids, Uids{"31"});
    EXPECT_NE(m_controller.GetDevice("32"), nullptr);
}

TEST_F(DiscoveryTest, ADeviceErasedWhileAnUpdateHoldsItClosesWhenTheUpdateLetsGo)
{
    const auto gateway = AttachGateway("FT1", 41);
    Uids added;
    Uids removed;
    Scan(added, removed);
    std::shared_ptr<IDevice> held = m_controller.GetDevice("41");
    ASSERT_NE(held, nullptr);
    auto lock = held->GetProtocol()->Lock();

    m_driver->Detach(gateway);
    Scan(added, removed);
    EXPECT_EQ(removed, Uids{"41"});
    EXPECT_EQ(m_controller.GetDevice("41"), nullptr);
    EXPECT_EQ(held->GetUid(), "41");
    EXPECT_TRUE(held->GetProtocol()->IsOpen());
    EXPECT_TRUE(gateway->IsOpen());

    lock.reset();
    held.reset();
    EXPECT_FALSE(gateway->IsOpen());
}

// Discovery runs every few milliseconds while a flash is under way; pulling
// the gateway mid-image fails the flash with the transport's own message.
TEST_F(DiscoveryTest, AGatewayUnpluggedMidFlashFailsItAndIsRemoved)
{
    const auto gateway = AttachGateway("FT1", 43);
    Uids added;
    Uids removed;
    Scan(added, removed);
    ASSERT_EQ(added, Uids{"43"});
    std::shared_ptr<IDevice> device = m_controller.GetDevice("43");
    ASSERT_NE(device, nullptr);
    gateway->SetUnplugAfterLines(2, m_driver);

    std::atomic<bool> fStop{false};
    Uids removedWhileFlashing;
    std::thread discovery([&] {
        while (!fStop) {
            Uids runAdded;
            Uids runRemoved;
            m_controller.Scan(runAdded, runRemoved);
            removedWhileFlashing.insert(removedWhileFlashing.end(), runRemoved.begin(), runRemoved.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const std::string image = "S1060000010203F3\nS1060004040506E6\nS1060008070809D9\nS9030000FC\n";
    std::string error = "no exception";
    try {
        device->UpdateFirmware({{"main", std::make_shared<std::istringstream>(image)}});
    } catch (const Exception& failure) {
        error = failure.what();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_controller.GetDevice("43") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fStop = true;
    discovery.join();

    EXPECT_EQ(error, "Failed to update firmware: Failed to read from USB device - serial number FT1");
    EXPECT_EQ(gateway->ImageLines().size(), 2u);
    EXPECT_EQ(m_controller.GetDevice("43"), nullptr);
    EXPECT_EQ(removedWhileFlashing, Uids{"43"});
    EXPECT_TRUE(gateway->IsOpen()) << "the transport stays open while the flash's caller holds the device";
    device.reset();
    EXPECT_FALSE(gateway->IsOpen());
}

} // namespace
