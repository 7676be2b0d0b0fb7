#include <DeviceRegistry.h>
#include <EmulatedFtdiDriver.h>
#include <Exception.h>
#include <GatewayEmulator.h>
#include <GenericDevice.h>
#include <UsbGatewayController.h>
#include <UsbGatewayDevice.h>
#include <UsbProtocol.h>

#include "GatewayFixture.h"
#include "LogReader.h"
#include "ProcessUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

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
        Scan(added, removed);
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

    void Scan(Uids& added, Uids& removed)
    {
        Uids refreshed;
        Scan(added, removed, refreshed);
    }

    void Scan(Uids& added, Uids& removed, Uids& refreshed) { m_controller.Scan(added, removed, refreshed); }

    // The device a run registers for the one gateway attached, as uid.
    std::shared_ptr<IDevice> Register(const std::string& uid)
    {
        Uids added;
        Uids removed;
        Scan(added, removed);
        EXPECT_EQ(added, Uids{uid});
        const auto device = m_controller.GetDevice(uid);
        EXPECT_NE(device, nullptr);
        return device;
    }

    // The driver fails reads of the gateway with the status, for the given
    // number of calls, starting with one on the registered device's transport.
    static void FailReads(GatewayEmulator& gateway, IDevice& device, FtStatus status, int times)
    {
        gateway.Faults().Fail(FtOperation::Read, status, times);
        uint8_t byte = 0;
        EXPECT_THROW(device.GetProtocol()->Read(&byte, 1), Exception);
    }

    // The same gateway behind a new attachment of its bridge: same serial
    // number and description, a new device object as a replug gives.
    std::shared_ptr<GatewayEmulator> AttachReplugged(const EmulatedFtdiDevice& old, uint16_t gatewaySerial)
    {
        auto gateway = std::make_shared<GatewayEmulator>(old.SerialNumber(), old.Description(),
                                                         GatewayMode::Application, GatewayFirmware{1, 9, gatewaySerial},
                                                         GatewayRegisters{}, "Replugged");
        m_driver->Attach(gateway);
        return gateway;
    }

    // The registered gateway is a new device on the new attachment, with its
    // identity, and takes a flash.
    void ExpectTheReplugged(const std::shared_ptr<IDevice>& before)
    {
        const auto device = m_controller.GetDevice(before->GetUid());
        ASSERT_NE(device, nullptr);
        EXPECT_NE(device, before);
        EXPECT_EQ(device->GetProtocol()->GetId(), before->GetProtocol()->GetId());
        EXPECT_EQ(device->GetFamily(), "VESK Gateway");
        EXPECT_EQ(TextOf(device->GetConfig(), "name"), "Replugged");
        EXPECT_EQ(TextOf(device->GetStatus(), "operation_mode"), "application_mode");
        EXPECT_EQ(m_controller.GetDeviceUids(), Uids{before->GetUid()});
        EXPECT_EQ(TestSupport::ErrorOf([&] { device->UpdateFirmware(Image()); }), "no exception");
    }

    static const std::string& ImageText()
    {
        static const std::string text = "S1060000010203F3\nS1060004040506E6\nS1060008070809D9\nS9030000FC\n";
        return text;
    }

    static UpdateTargets Image() { return {{"main", std::make_shared<std::istringstream>(ImageText())}}; }

    static std::vector<std::string> ImageLines()
    {
        std::vector<std::string> lines;
        std::istringstream stream(ImageText());
        for (std::string line; std::getline(stream, line);) {
            lines.push_back(line + "\n");
        }
        return lines;
    }

    static std::string TextOf(const AttributeMap& map, const std::string& key)
    {
        const auto entry = map.find(key);
        if (entry == map.end()) {
            return "<missing>";
        }
        const DeviceAttribute::Value value = entry->second->Get();
        const auto* text = std::get_if<std::string>(&value);
        return text ? *text : "<not text>";
    }

    // The listing keys in the order a run meets them.
    static std::vector<std::string> ListingOrder()
    {
        std::vector<std::string> keys;
        for (const auto& [key, info] : UsbProtocol::ListDevices()) {
            keys.push_back(key);
        }
        return keys;
    }

    static size_t Occurrences(const std::vector<uint8_t>& bytes, const std::string& text)
    {
        const std::string written(bytes.begin(), bytes.end());
        size_t count = 0;
        for (size_t at = written.find(text); at != std::string::npos; at = written.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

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
        Scan(runAdded, runRemoved);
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
            Scan(runAdded, runRemoved);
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

// Unplugged and plugged back between two runs: the bridge has the same id,
// but the transport opened on the old attachment is dead.
TEST_F(DiscoveryTest, ABridgeRepluggedBetweenTwoRunsIsIdentifiedAfresh)
{
    const auto old = AttachGateway("FT1", 45);
    const std::shared_ptr<IDevice> before = Register("45");
    ASSERT_NE(before, nullptr);

    m_driver->Detach(old);
    const auto replugged = AttachReplugged(*old, 45);
    Uids added;
    Uids removed;
    const TestSupport::LogReader log;
    Scan(added, removed);
    EXPECT_EQ(removed, Uids{"45"});
    EXPECT_EQ(added, Uids{"45"});
    EXPECT_EQ(Without(log.NewLines(), "[DBG] Found"),
              (std::vector<std::string>{"[DBG] ORV USB Gateway has been removed: 45",
                                        "[DBG] ORV USB Gateway has been added: 45"}));
    ExpectTheReplugged(before);
    EXPECT_EQ(replugged->ImageLines(), ImageLines());
}

// A cable knocked loose while a gateway is flashed: the flash fails on its own
// transport, whether or not runs go on meanwhile; the runs after it find the
// gateway plugged back.
class DiscoveryReplugMidFlashTest : public DiscoveryTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(DiscoveryReplugMidFlashTest, TheGatewayIsIdentifiedAfreshAfterTheFlash)
{
    const bool fRunsDuringTheFlash = GetParam();
    const auto old = AttachGateway("FT1", 46);
    std::shared_ptr<IDevice> before = Register("46");
    ASSERT_NE(before, nullptr);
    old->SetUnplugAfterLines(2, m_driver);

    std::shared_ptr<GatewayEmulator> replugged;
    std::thread plugBack([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (old->IsAttached() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!old->IsAttached()) {
            replugged = AttachReplugged(*old, 46);
        }
    });
    std::atomic<bool> fFlashing{true};
    Uids added;
    Uids removed;
    std::thread discovery([&] {
        while (fRunsDuringTheFlash && fFlashing) {
            Scan(added, removed);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const std::string error = TestSupport::ErrorOf([&] { before->UpdateFirmware(Image()); });
    fFlashing = false;
    discovery.join();
    plugBack.join();
    ASSERT_NE(replugged, nullptr) << "the flash did not reach the unplug";
    EXPECT_EQ(error, "Failed to update firmware: Failed to read from USB device - serial number FT1");
    EXPECT_TRUE(old->IsOpen()) << "the flash's transport stays open while its caller holds the device";

    // Whichever run meets the replugged bridge, the gateway ends registered on it.
    Scan(added, removed);
    Scan(added, removed);
    EXPECT_EQ(removed, Uids{"46"});
    EXPECT_EQ(added, Uids{"46"});
    ExpectTheReplugged(before);
    EXPECT_EQ(replugged->ImageLines(), ImageLines());
    before.reset();
    EXPECT_FALSE(old->IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Runs, DiscoveryReplugMidFlashTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WhileFlashing" : "AfterTheFlash");
                         });

// A transport whose device the driver says is gone, while its bridge is
// listed (plugged back at once, where the listing cannot tell), is dead as
// well. Its replacement is opened only once the old transport is let go,
// never on top of it.
TEST_F(DiscoveryTest, AGatewayWhoseDeviceTheDriverSaysIsGoneIsIdentifiedAfreshOnceItIsLetGo)
{
    const auto gateway = AttachGateway("FT1", 47);
    std::shared_ptr<IDevice> held = Register("47");
    ASSERT_NE(held, nullptr);
    FailReads(*gateway, *held, FtDeviceNotFound, 1);

    Uids added;
    Uids removed;
    Scan(added, removed);
    EXPECT_EQ(removed, Uids{"47"});
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(m_controller.GetDevice("47"), nullptr);

    m_driver->ResetCallCounts();
    removed.clear();
    Scan(added, removed);
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(m_driver->CallCount(FtOperation::OpenBySerial), 0);
    EXPECT_EQ(m_controller.GetDevice("VESK Gateway::FT1"), nullptr) << "registered as a generic device";

    held.reset();
    EXPECT_FALSE(gateway->IsOpen());
    Scan(added, removed);
    EXPECT_EQ(added, Uids{"47"});
    EXPECT_TRUE(removed.empty());
    const auto device = m_controller.GetDevice("47");
    ASSERT_NE(device, nullptr);
    gateway->ClearHostWrites();
    EXPECT_NO_THROW(device->UpdateFirmware(Image()));
    EXPECT_EQ(gateway->ImageLines(), ImageLines());
}

// Where one driver call of a gateway that stays plugged in fails.
enum class FailingStep {
    // A line setting of the first open.
    TheOpen,
    TheOpenInTheBootloader,
    FirstProbe,
    FirstProbeInTheBootloader,
    Identification,
    Flash,
    AfterTheLastLine,
    PropertyRefresh
};

using TransferFault = std::tuple<FtOperation, FailingStep>;

// One failed line setting, read, write, purge or baud-rate change of a
// gateway whose bridge was never unplugged is no replug: the gateway is
// registered once, keeps its registry entry, shows what it is now once
// discovery has read it again, and the next flash goes through.
class DiscoveryFailedTransferTest : public DiscoveryTest, public ::testing::WithParamInterface<TransferFault>
{
protected:
    static std::string FailureText(FtOperation operation)
    {
        switch (operation) {
        case FtOperation::Read:
            return "Failed to read from USB device - serial number FT1";
        case FtOperation::Write:
            return "Failed to write to USB device - serial number FT1";
        case FtOperation::SetBaudRate:
            return "Failed to set USB device baud rate - serial number FT1";
        default:
            return "Failed to purge USB device - serial number FT1";
        }
    }

    // What the flash that meets the fault raises.
    static std::string FlashError(FtOperation operation, FailingStep step)
    {
        if (step == FailingStep::PropertyRefresh) {
            return "no exception";
        }
        // Past the lines only a failed read is the line step's own.
        if (step == FailingStep::AfterTheLastLine && operation != FtOperation::Read) {
            return FailureText(operation);
        }
        return "Failed to update firmware: " + FailureText(operation);
    }

    static bool FoundInBootloader(FailingStep step)
    {
        return step == FailingStep::TheOpenInTheBootloader || step == FailingStep::FirstProbeInTheBootloader;
    }

    // Met before the gateway is registered, which then has nothing stale.
    static bool MetByIdentification(FailingStep step)
    {
        return step == FailingStep::TheOpen || step == FailingStep::FirstProbe || FoundInBootloader(step);
    }

    // Where the gateway rests afterwards: a flash cut short leaves it in its
    // bootloader, and so do bytes that arrive early in the restart after an
    // image, which is where the read of its state comes when the read after
    // the last line failed at once.
    static bool StaysInBootloader(FtOperation operation, FailingStep step)
    {
        return FoundInBootloader(step) || step == FailingStep::Flash
            || (step == FailingStep::AfterTheLastLine && operation == FtOperation::Read);
    }
};

TEST_P(DiscoveryFailedTransferTest, TheGatewayIsListedAsItIsAndTakesTheNextFlash)
{
    const auto [operation, step] = GetParam();
    const bool fFoundInBootloader = FoundInBootloader(step);
    // Firmware past 1.9, so identification and the refresh after a flash read registers.
    const auto gateway = std::make_shared<GatewayEmulator>(
        "FT1", "VESK Gateway", fFoundInBootloader ? GatewayMode::Bootloader : GatewayMode::Application,
        GatewayFirmware{1, 20, 48}, GatewayRegisters{{5, 3}, {14, 1}, {15, 0}, {16, 2}}, "Gateway");
    gateway->SetFirmwareAfterFlash({2, 0, 48});
    m_driver->Attach(gateway);
    // Found in its bootloader, it cannot tell its serial number: the bridge's stands in.
    const std::string uid = fFoundInBootloader ? "FT1" : "48";
    const std::string revisionRead = "$RR 5\r";
    const TestSupport::LogReader log;
    if (step == FailingStep::TheOpen || step == FailingStep::TheOpenInTheBootloader) {
        gateway->Faults().Fail(operation, FtIoError, 1);
    } else if (step == FailingStep::FirstProbe || step == FailingStep::FirstProbeInTheBootloader) {
        // The open's own setting of the rate goes through; the probe's switch fails.
        gateway->Faults().Fail(operation, FtIoError, 1, operation == FtOperation::SetBaudRate ? 1 : 0);
    } else if (step == FailingStep::Identification) {
        gateway->FailAfterAnswering(revisionRead, operation, FtIoError);
    }
    Uids added;
    Uids removed;
    Uids refreshed;
    for (int run = 0; run < 3 && !m_controller.GetDevice(uid); ++run) {
        Scan(added, removed, refreshed);
    }
    ASSERT_EQ(added, Uids{uid}) << "not registered within three runs";
    const std::shared_ptr<IDevice> device = m_controller.GetDevice(uid);
    ASSERT_NE(device, nullptr);

    if (step == FailingStep::Flash) {
        gateway->FailAfterAnswering("\x02" + ImageLines()[1], operation, FtIoError);
    } else if (step == FailingStep::AfterTheLastLine) {
        gateway->FailAfterAnswering("\x02" + ImageLines().back(), operation, FtIoError);
    } else if (step == FailingStep::PropertyRefresh) {
        gateway->FailAfterAnswering(revisionRead, operation, FtIoError);
    }
    const bool fIdentifiedAfresh = MetByIdentification(step);
    if (!fIdentifiedAfresh && step != FailingStep::Identification) {
        EXPECT_EQ(TestSupport::ErrorOf([&] { device->UpdateFirmware(Image()); }), FlashError(operation, step));
    }
    ASSERT_EQ(gateway->Faults().Failed(operation), 1) << "the transfer did not fail";
    // The open reports its settings through the transfers that follow them.
    const bool fInTheOpen = step == FailingStep::TheOpen || step == FailingStep::TheOpenInTheBootloader;
    EXPECT_EQ(log.Count("[ERR] " + FailureText(operation)), fInTheOpen ? 0u : 1u);

    added.clear();
    for (int run = 0; run < 3; ++run) {
        Scan(added, removed, refreshed);
    }
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(removed.empty());
    // A gateway identified afresh has nothing stale; the others are read again, once.
    EXPECT_EQ(refreshed, fIdentifiedAfresh ? Uids{} : Uids{uid});
    EXPECT_EQ(m_controller.GetDevice(uid), device);
    EXPECT_EQ(m_controller.GetDeviceUids(), Uids{uid});
    EXPECT_EQ(log.NewText().find("has been removed"), std::string::npos);

    const bool fInBootloader = StaysInBootloader(operation, step);
    ASSERT_EQ(gateway->Mode(), fInBootloader ? GatewayMode::Bootloader : GatewayMode::Application);
    const AttributeMap status = device->GetStatus();
    EXPECT_EQ(TextOf(status, "operation_mode"), fInBootloader ? "bootloader_mode" : "application_mode");
    EXPECT_EQ(TextOf(status, "current_activity"), fInBootloader ? "waiting_for_update" : "idle");
    if (!fInBootloader) {
        const bool fFlashed = step == FailingStep::AfterTheLastLine || step == FailingStep::PropertyRefresh;
        EXPECT_EQ(TextOf(device->GetProperties(), "firmware_version"), fFlashed ? "2.0.3" : "1.20.3");
        EXPECT_EQ(TextOf(device->GetProperties(), "bootloader_version"), "1.0.2");
        EXPECT_EQ(TextOf(device->GetConfig(), "name"), "Gateway");
    }
    EXPECT_TRUE(device->IsUpdateable());

    const size_t linesBefore = gateway->ImageLines().size();
    EXPECT_EQ(TestSupport::ErrorOf([&] { device->UpdateFirmware(Image()); }), "no exception");
    const auto lines = gateway->ImageLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end()),
              ImageLines());
    EXPECT_EQ(gateway->Mode(), GatewayMode::Application);
    EXPECT_EQ(TextOf(device->GetProperties(), "firmware_version"), "2.0.3");
    EXPECT_EQ(TextOf(device->GetProperties(), "uid"), "48");
}

std::string TransferFaultName(const ::testing::TestParamInfo<TransferFault>& info)
{
    const FtOperation operation = std::get<0>(info.param);
    const FailingStep step = std::get<1>(info.param);
    const std::string prefix = operation == FtOperation::Read             ? "Read"
                               : operation == FtOperation::Write          ? "Write"
                               : operation == FtOperation::SetBaudRate    ? "BaudRate"
                               : operation == FtOperation::SetFlowControl ? "FlowControl"
                               : operation == FtOperation::SetLineFormat  ? "LineFormat"
                                                                          : "Purge";
    switch (step) {
    case FailingStep::TheOpen:
        return prefix + "OfTheFirstOpen";
    case FailingStep::TheOpenInTheBootloader:
        return prefix + "OfTheFirstOpenOfAGatewayInItsBootloader";
    case FailingStep::FirstProbe:
        return prefix + "DuringTheFirstProbe";
    case FailingStep::FirstProbeInTheBootloader:
        return prefix + "DuringTheFirstProbeOfAGatewayInItsBootloader";
    case FailingStep::Identification:
        return prefix + "DuringIdentification";
    case FailingStep::Flash:
        return prefix + "DuringAFlash";
    case FailingStep::AfterTheLastLine:
        return prefix + "AfterTheLastLine";
    default:
        return prefix + "DuringTheRefreshAfterAFlash";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DiscoveryFailedTransferTest,
    ::testing::Combine(::testing::Values(FtOperation::Read, FtOperation::Write, FtOperation::Purge),
                       ::testing::Values(FailingStep::FirstProbe, FailingStep::FirstProbeInTheBootloader,
                                         FailingStep::Identification, FailingStep::Flash,
                                         FailingStep::AfterTheLastLine, FailingStep::PropertyRefresh)),
    TransferFaultName);

// The settings of the open that decide what reaches the gateway; a bridge
// that still holds another program's settings hears garbage until they go
// through, and one left at another rate until the probes' rate is sent.
INSTANTIATE_TEST_SUITE_P(
    OpenSettings, DiscoveryFailedTransferTest,
    ::testing::Combine(::testing::Values(FtOperation::SetFlowControl, FtOperation::SetBaudRate,
                                         FtOperation::SetLineFormat),
                       ::testing::Values(FailingStep::TheOpen, FailingStep::TheOpenInTheBootloader)),
    TransferFaultName);

// Past the open, the rate changes only where a probe or a flash moves
// between 115200 and 38400 baud: the bootloader's probe, and the first
// probe after the image.
INSTANTIATE_TEST_SUITE_P(
    BaudRate, DiscoveryFailedTransferTest,
    ::testing::Combine(::testing::Values(FtOperation::SetBaudRate),
                       ::testing::Values(FailingStep::FirstProbeInTheBootloader, FailingStep::AfterTheLastLine)),
    TransferFaultName);

// A registered gateway left stale, whose read again meets one failed write of
// its version query, on the first read or on each of the three: the entry
// keeps what it showed and stays updateable, and the first read that goes
// through, or the next update, shows what the gateway holds now.
class DiscoveryFailingReadAgainTest : public DiscoveryTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(DiscoveryFailingReadAgainTest, TheEntryKeepsWhatItShowedUntilAReadGoesThrough)
{
    const int failingReads = GetParam();
    const auto gateway = std::make_shared<GatewayEmulator>("FT1", "VESK Gateway", GatewayMode::Application,
                                                           GatewayFirmware{1, 20, 48},
                                                           GatewayRegisters{{5, 3}, {14, 1}, {15, 0}, {16, 2}},
                                                           "Gateway");
    gateway->SetFirmwareAfterFlash({2, 0, 48});
    m_driver->Attach(gateway);
    const std::shared_ptr<IDevice> device = Register("48");
    ASSERT_NE(device, nullptr);
    FailReads(*gateway, *device, FtIoError, 1);
    // What a read that goes through shows; a read whose version query fails never asks.
    gateway->SetRegisterReply(5, "5,7");
    const auto expectShown = [&](const char* firmware, const std::string& when) {
        const AttributeMap properties = device->GetProperties();
        EXPECT_EQ(TextOf(properties, "uid"), "48") << when;
        EXPECT_EQ(TextOf(properties, "serial_number"), "48") << when;
        EXPECT_EQ(TextOf(properties, "firmware_version"), firmware) << when;
        EXPECT_EQ(TextOf(properties, "bootloader_version"), "1.0.2") << when;
        EXPECT_EQ(TextOf(device->GetConfig(), "name"), "Gateway") << when;
        EXPECT_EQ(TextOf(device->GetStatus(), "operation_mode"), "application_mode") << when;
        EXPECT_EQ(TextOf(device->GetStatus(), "current_activity"), "idle") << when;
        EXPECT_TRUE(device->IsUpdateable()) << when;
    };

    const TestSupport::LogReader log;
    Uids added;
    Uids removed;
    Uids refreshed;
    for (int read = 1; read <= failingReads; ++read) {
        // The application probe's answer: the version query's write comes next.
        gateway->FailAfterAnswering(TestSupport::DeviceInfoRequest, FtOperation::Write, FtIoError);
        Scan(added, removed, refreshed);
        expectShown("1.20.3", "after failed read " + std::to_string(read));
    }
    EXPECT_EQ(log.Count("[ERR] Failed to write to USB device - serial number FT1"), size_t(failingReads));
    EXPECT_EQ(refreshed, Uids(size_t(failingReads), "48"));

    refreshed.clear();
    Scan(added, removed, refreshed);
    const bool fReadsLeft = failingReads < UsbGatewayDevice::MaxStateReads;
    EXPECT_EQ(refreshed, fReadsLeft ? Uids{"48"} : Uids{});
    expectShown(fReadsLeft ? "1.20.7" : "1.20.3", "after the next run");
    if (!fReadsLeft) {
        EXPECT_EQ(TestSupport::ErrorOf([&] { device->UpdateFirmware(Image()); }), "no exception");
        EXPECT_EQ(gateway->ImageLines(), ImageLines());
        expectShown("2.0.7", "after the update");
    }
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(m_controller.GetDevice("48"), device);
}

INSTANTIATE_TEST_SUITE_P(Reads, DiscoveryFailingReadAgainTest, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("TheFirst") : std::string("AllThree");
                         });

// A bridge that is no gateway and whose transfers fail is identified again
// while they fail, at most three times per attachment; once it has answered
// as no gateway, or after the third, later runs send it nothing and open
// nothing.
struct CableFault
{
    const char* name;
    FtOperation operation;
    int times;
    int identifications;
    // Calls that go through first: one lets the open set the rate, so the
    // probe reaches the cable.
    int after = 1;
};

class DiscoveryFailingCableTest : public DiscoveryTest, public ::testing::WithParamInterface<CableFault>
{
};

TEST_P(DiscoveryFailingCableTest, IsIdentifiedWhileItsTransfersFailThenLeftClosed)
{
    const CableFault& fault = GetParam();
    const auto cable = AttachCable("FT2");
    cable->Faults().Fail(fault.operation, FtIoError, fault.times, fault.after);
    Uids added;
    Uids removed;
    for (int run = 1; run <= fault.identifications; ++run) {
        EXPECT_EQ(m_controller.GetDevice("USB Cable::FT2"), nullptr) << "left closed before identification " << run;
        Scan(added, removed);
        EXPECT_FALSE(cable->IsOpen());
    }
    ASSERT_NE(m_controller.GetDevice("USB Cable::FT2"), nullptr);
    const std::vector<uint8_t> received = cable->HostWrites();
    // A rate the driver never takes sends nothing at all.
    const bool fNothingSent = fault.operation == FtOperation::SetBaudRate && fault.times == FaultTable::Forever;
    EXPECT_EQ(received.empty(), fNothingSent) << "the probe did not reach the cable";

    m_driver->ResetCallCounts();
    const TestSupport::LogReader log;
    for (int run = 0; run < 5; ++run) {
        Scan(added, removed);
    }
    EXPECT_EQ(cable->HostWrites(), received);
    EXPECT_EQ(m_driver->CallCount(FtOperation::OpenBySerial), 0);
    EXPECT_EQ(m_driver->TotalCallCount(), 10) << "one listing of two calls per run";
    EXPECT_EQ(Without(log.NewLines(), "[DBG] Found 1 USB devices"), std::vector<std::string>());
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(removed.empty());
    EXPECT_NE(m_controller.GetDevice("USB Cable::FT2"), nullptr);

    // Unplugged for a run, also while it is still being tried, and plugged
    // in again: each attachment is tried as often as the first.
    const auto replug = [&] {
        m_driver->Detach(m_driver->Devices().front());
        Scan(added, removed);
        EXPECT_EQ(m_controller.GetDevice("USB Cable::FT2"), nullptr);
        AttachCable("FT2")->Faults().Fail(fault.operation, FtIoError, fault.times, fault.after);
    };
    replug();
    Scan(added, removed);
    replug();
    m_driver->ResetCallCounts();
    for (int run = 0; run < fault.identifications + 2; ++run) {
        Scan(added, removed);
    }
    EXPECT_EQ(m_driver->CallCount(FtOperation::OpenBySerial), fault.identifications);
    EXPECT_NE(m_controller.GetDevice("USB Cable::FT2"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, DiscoveryFailingCableTest,
    ::testing::Values(CableFault{"ReadsFail", FtOperation::Read, FaultTable::Forever, 3},
                      // Identified again, then silent: a cable like any other.
                      CableFault{"AWriteFails", FtOperation::Write, 1, 2},
                      // The open's own setting goes through; the bootloader probe's fails.
                      CableFault{"ABaudRateChangeFails", FtOperation::SetBaudRate, 1, 2},
                      // The open's settings: the cable hears garbage, or nothing.
                      CableFault{"AnOpensFlowControlFails", FtOperation::SetFlowControl, 1, 2, 0},
                      CableFault{"EveryOpensFlowControlFails", FtOperation::SetFlowControl, FaultTable::Forever, 3, 0},
                      CableFault{"EveryOpensLineFormatFails", FtOperation::SetLineFormat, FaultTable::Forever, 3, 0},
                      CableFault{"EveryBaudRateChangeFails", FtOperation::SetBaudRate, FaultTable::Forever, 3, 0}),
    [](const ::testing::TestParamInfo<CableFault>& info) { return std::string(info.param.name); });

// A registered gateway whose reads fail from some moment on: its state is
// read again by three runs, then left as it is; an update makes reads due
// again, and finds the mode on the wire itself.
TEST_F(DiscoveryTest, AGatewayWhoseReadsKeepFailingIsReadAgainThreeTimesThenLeftUntilAnUpdate)
{
    const auto gateway = AttachGateway("FT1", 49);
    const std::shared_ptr<IDevice> device = Register("49");
    ASSERT_NE(device, nullptr);
    FailReads(*gateway, *device, FtIoError, FaultTable::Forever);

    std::vector<size_t> sent;
    Uids added;
    Uids removed;
    Uids refreshed;
    for (int run = 0; run < 5; ++run) {
        Scan(added, removed, refreshed);
        sent.push_back(gateway->HostWrites().size());
    }
    EXPECT_LT(sent[0], sent[1]);
    EXPECT_LT(sent[1], sent[2]);
    EXPECT_EQ(sent[3], sent[2]) << "read a fourth time";
    EXPECT_EQ(sent[4], sent[2]);
    EXPECT_EQ(refreshed, Uids(3, "49"));
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(m_controller.GetDevice("49"), device);

    EXPECT_NE(TestSupport::ErrorOf([&] { device->UpdateFirmware(Image()); }), "no exception");
    m_driver->ResetCallCounts();
    Scan(added, removed, refreshed);
    EXPECT_GT(m_driver->CallCount(FtOperation::Read), 0) << "an update makes reads due again";

    gateway->Faults().Clear();
    gateway->ClearHostWrites();
    EXPECT_EQ(TestSupport::ErrorOf([&] { device->UpdateFirmware(Image()); }), "no exception");
    EXPECT_EQ(gateway->ImageLines(), ImageLines());
}

// A gateway whose transport a flash holds is left to the flash, which reads
// the mode itself: a run neither waits for it nor talks to it meanwhile.
TEST_F(DiscoveryTest, ARunLeavesAStaleGatewayWhoseTransportIsHeldToItsHolder)
{
    const auto gateway = AttachGateway("FT1", 50);
    const std::shared_ptr<IDevice> device = Register("50");
    ASSERT_NE(device, nullptr);
    FailReads(*gateway, *device, FtIoError, 1);

    Uids added;
    Uids removed;
    Uids refreshed;
    auto held = device->GetProtocol()->Lock();
    m_driver->ResetCallCounts();
    auto run = std::async(std::launch::async, [&] { Scan(added, removed, refreshed); });
    const std::future_status ended = run.wait_for(std::chrono::seconds(10));
    held.reset();
    run.get();
    ASSERT_EQ(ended, std::future_status::ready) << "the run waited for the transport";
    EXPECT_EQ(m_driver->TotalCallCount(), 2) << "one listing, nothing sent";
    EXPECT_TRUE(refreshed.empty());

    Scan(added, removed, refreshed);
    EXPECT_EQ(refreshed, Uids{"50"});
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(removed.empty());
}

TEST_F(DiscoveryTest, EightGatewaysAreIdentifiedAtOnce)
{
    std::vector<std::shared_ptr<GatewayEmulator>> gateways;
    for (uint16_t i = 0; i < 8; ++i) {
        gateways.push_back(AttachGateway("FT" + std::to_string(i), static_cast<uint16_t>(500 + i)));
        gateways.back()->HoldAnswers(true);
    }
    Uids added;
    Uids removed;
    std::thread run([&] { Scan(added, removed); });
    // One after another, the last would get its first request only after the
    // others' probes had run out, many seconds later.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool fAllAsked = false;
    while (!fAllAsked && std::chrono::steady_clock::now() < deadline) {
        fAllAsked = std::all_of(gateways.begin(), gateways.end(),
                                [](const auto& gateway) { return gateway->HeldAnswerCount() > 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const auto& gateway : gateways) {
        gateway->HoldAnswers(false);
    }
    run.join();
    EXPECT_TRUE(fAllAsked) << "the gateways were not identified at the same time";
    EXPECT_TRUE(removed.empty());
}

// One bridge of a case: a gateway reporting a uid, a cable behind which
// nothing answers, or a gateway whose bridge cannot be opened.
enum class Bridge { Gateway, Cable, Unopenable };

struct Attachment
{
    std::string serial;
    Bridge kind;
    uint16_t uid;
};

struct OrderCase
{
    const char* name;
    std::vector<Attachment> before;
    std::vector<std::string> detached;
    std::vector<Attachment> attached;
};

void PrintTo(const OrderCase& orderCase, std::ostream* stream)
{
    *stream << orderCase.name;
}

// A run that identifies one new listing after another, the way the registry
// must see it: additions in listing order, then removals in uid order.
class SerialModel
{
public:
    struct Entry
    {
        std::string key;
        bool fGateway;
    };

    void Run(const std::vector<std::string>& listing, const std::map<std::string, Attachment>& bridges,
             Uids& added, Uids& removed)
    {
        std::set<std::string> known;
        std::map<std::string, Entry> gone;
        for (const auto& [uid, entry] : m_registry) {
            if (std::find(listing.begin(), listing.end(), entry.key) != listing.end()) {
                known.insert(entry.key);
            } else {
                gone.emplace(uid, entry);
            }
        }
        for (const std::string& key : listing) {
            if (known.count(key) != 0) {
                continue;
            }
            const Attachment& bridge = bridges.at(key);
            if (bridge.kind == Bridge::Unopenable) {
                continue;
            }
            if (bridge.kind == Bridge::Cable) {
                m_registry.emplace(key, Entry{key, false});
                continue;
            }
            const std::string uid = std::to_string(bridge.uid);
            m_registry.emplace(uid, Entry{key, true});
            added.push_back(uid);
        }
        for (const auto& [uid, entry] : gone) {
            if (entry.fGateway) {
                removed.push_back(uid);
            }
            m_registry.erase(uid);
        }
    }

    const std::map<std::string, Entry>& Registry() const { return m_registry; }

private:
    std::map<std::string, Entry> m_registry;
};

class DiscoveryOrderTest : public DiscoveryTest, public ::testing::WithParamInterface<OrderCase>
{
protected:
    void AttachAll(const std::vector<Attachment>& attachments)
    {
        for (const Attachment& attachment : attachments) {
            std::shared_ptr<EmulatedFtdiDevice> device;
            if (attachment.kind == Bridge::Cable) {
                device = AttachCable(attachment.serial);
            } else {
                device = AttachGateway(attachment.serial, attachment.uid);
            }
            if (attachment.kind == Bridge::Unopenable) {
                device->Faults().Fail(FtOperation::OpenBySerial, FtDeviceNotOpened);
            }
            m_bridges[BridgeKey(*device)] = attachment;
            m_devices[attachment.serial] = device;
        }
    }

    // Runs the controller and the serial model over the same listing.
    void RunBoth()
    {
        Uids expectedAdded;
        Uids expectedRemoved;
        m_model.Run(ListingOrder(), m_bridges, expectedAdded, expectedRemoved);
        Uids added;
        Uids removed;
        Scan(added, removed);
        EXPECT_EQ(added, expectedAdded);
        EXPECT_EQ(removed, expectedRemoved);

        Uids expectedGateways;
        for (const auto& [uid, entry] : m_model.Registry()) {
            const auto device = m_controller.GetDevice(uid);
            ASSERT_NE(device, nullptr) << uid;
            EXPECT_EQ(device->GetProtocol()->GetId(), entry.key) << uid;
            if (entry.fGateway) {
                expectedGateways.push_back(uid);
            }
        }
        Uids gateways = m_controller.GetDeviceUids();
        std::sort(gateways.begin(), gateways.end());
        EXPECT_EQ(gateways, expectedGateways);
        // Only registered gateways keep their bridges open.
        for (const auto& [key, bridge] : m_bridges) {
            const auto device = m_devices.at(bridge.serial);
            if (!device->IsAttached()) {
                continue;
            }
            const auto entry = m_model.Registry().find(std::to_string(bridge.uid));
            const bool fRegistered = bridge.kind == Bridge::Gateway && entry != m_model.Registry().end()
                && entry->second.key == key;
            EXPECT_EQ(device->IsOpen(), fRegistered) << key;
        }
    }

    static std::string BridgeKey(const EmulatedFtdiDevice& device)
    {
        return device.Description() + "::" + device.SerialNumber();
    }

    std::map<std::string, Attachment> m_bridges;
    std::map<std::string, std::shared_ptr<EmulatedFtdiDevice>> m_devices;
    SerialModel m_model;
};

TEST_P(DiscoveryOrderTest, TheRegistryGetsWhatASerialRunGives)
{
    const OrderCase& orderCase = GetParam();
    AttachAll(orderCase.before);
    RunBoth();
    for (const std::string& serial : orderCase.detached) {
        m_driver->Detach(m_devices.at(serial));
    }
    AttachAll(orderCase.attached);
    RunBoth();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiscoveryOrderTest,
    ::testing::Values(
        OrderCase{"ThreeNewGateways", {}, {}, {{"FT1", Bridge::Gateway, 101}, {"FT2", Bridge::Gateway, 102},
                                               {"FT3", Bridge::Gateway, 103}}},
        OrderCase{"GatewayCableAndUnopenableBridge", {}, {}, {{"FT1", Bridge::Gateway, 201},
                                                              {"FT2", Bridge::Cable, 0},
                                                              {"FT3", Bridge::Unopenable, 203}}},
        OrderCase{"TwoBridgesReportOneUid", {}, {}, {{"FT1", Bridge::Gateway, 300}, {"FT2", Bridge::Gateway, 300},
                                                     {"FT3", Bridge::Gateway, 301}}},
        OrderCase{"ANewBridgeTakesTheUidOfOneThatLeft",
                  {{"FT1", Bridge::Gateway, 7}, {"FT2", Bridge::Gateway, 8}},
                  {"FT1"},
                  {{"FT3", Bridge::Gateway, 7}, {"FT4", Bridge::Gateway, 9}}},
        OrderCase{"ANewBridgeRepeatsAKeptUidWhileOthersLeave",
                  {{"FT1", Bridge::Gateway, 50}, {"FT2", Bridge::Cable, 0}, {"FT3", Bridge::Gateway, 51}},
                  {"FT2", "FT3"},
                  {{"FT4", Bridge::Gateway, 50}, {"FT5", Bridge::Gateway, 52}, {"FT6", Bridge::Cable, 0}}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// The bridge at this listing position answers only after every other one has
// been identified.
class DiscoveryEndOrderTest : public DiscoveryTest, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(DiscoveryEndOrderTest, TheResultDoesNotDependOnWhichIdentificationEndsFirst)
{
    std::map<std::string, std::shared_ptr<GatewayEmulator>> byKey;
    for (const auto& [serial, uid] : std::vector<std::pair<std::string, uint16_t>>{{"FT1", 300}, {"FT2", 300},
                                                                                  {"FT3", 301}}) {
        auto gateway = std::make_shared<GatewayEmulator>(serial, "VESK Gateway", GatewayMode::Terminal,
                                                         GatewayFirmware{1, 9, uid}, GatewayRegisters{}, "Gateway");
        m_driver->Attach(gateway);
        byKey["VESK Gateway::" + serial] = gateway;
    }
    const std::vector<std::string> listing = ListingOrder();
    const auto last = byKey.at(listing.at(GetParam()));
    last->HoldAnswers(true);

    Uids added;
    Uids removed;
    std::thread run([&] { Scan(added, removed); });
    ASSERT_TRUE(last->WaitForHeldAnswers(1, 10000));
    // A gateway's identification ends with its second device-info request.
    for (const auto& entry : byKey) {
        const auto& gateway = entry.second;
        if (gateway != last) {
            EXPECT_TRUE(TestSupport::ProcessUntil(
                [&] { return Occurrences(gateway->HostWrites(), TestSupport::DeviceInfoRequest) >= 2; }))
                << entry.first;
        }
    }
    last->HoldAnswers(false);
    run.join();

    // The first listed of the two bridges reporting 300 holds the uid.
    const std::string first300 = *std::find_if(listing.begin(), listing.end(), [&](const std::string& key) {
        return byKey.at(key)->Firmware().serial == 300;
    });
    Uids expected;
    for (const std::string& key : listing) {
        expected.push_back(std::to_string(byKey.at(key)->Firmware().serial));
    }
    EXPECT_EQ(added, expected);
    const auto holder = m_controller.GetDevice("300");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetProtocol()->GetId(), first300);
    for (const auto& [key, gateway] : byKey) {
        EXPECT_EQ(gateway->IsOpen(), gateway->Firmware().serial == 301 || key == first300) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, DiscoveryEndOrderTest, ::testing::Values(0u, 1u, 2u));

TEST_F(DiscoveryTest, AnAbandonedRunStopsAtItsNextStepAndReleasesWhatItOpened)
{
    const auto leaving = AttachGateway("FT1", 81);
    Uids added;
    Uids removed;
    Scan(added, removed);
    m_driver->Detach(leaving);
    const auto slow = AttachGateway("FT2", 82);
    slow->HoldAnswers(true);

    UsbGatewayController controller;
    added.clear();
    Uids refreshed;
    std::thread run([&] { controller.Scan(added, removed, refreshed); });
    ASSERT_TRUE(slow->WaitForHeldAnswers(1, 10000)) << "the run did not reach the new gateway";
    controller.Abandon();
    run.join();
    slow->HoldAnswers(false);

    // Left to itself the identification would go on to probe for the bootloader.
    EXPECT_EQ(Occurrences(slow->HostWrites(), TestSupport::BootloaderProbe), 0u);
    EXPECT_FALSE(slow->IsOpen());
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(m_controller.GetDevice("82"), nullptr);
    EXPECT_EQ(m_controller.GetDevice("VESK Gateway::FT2"), nullptr);
    EXPECT_NE(m_controller.GetDevice("81"), nullptr);

    // An abandoned controller leaves the hardware alone for good.
    m_driver->ResetCallCounts();
    controller.Scan(added, removed, refreshed);
    EXPECT_EQ(m_driver->TotalCallCount(), 0);
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(removed.empty());
}

} // namespace
