/*
 * Tests UsbProtocol against an emulated FTDI driver that the fixture installs globally before each
 * test and removes after it. Each test attaches EmulatedFtdiDevice objects, lists them with
 * ListDevices under "description::serial" keys, and opens one by constructing UsbProtocol from its
 * listing info. Faults injected on the driver or a device make named operations return a chosen
 * status, and the driver's per-operation call counts show which calls reached it. The tests cover
 * listing, the settings applied on open, error messages, the baud-rate cache, failed-transfer
 * counting, marking a gone device, a stop condition, failed-write logging, closing and locking.
 */
#include <EmulatedFtdiDriver.h>
#include <Helpers.h>
#include <ProtocolException.h>
#include <UsbProtocol.h>

#include "LogReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ORV;

namespace {

// Shares one emulated driver per test and clears the global driver in TearDown, so no later test
// runs against this test's devices.
class UsbProtocolTest : public ::testing::Test
{
protected:
    void SetUp() override { SetFtdiDriver(m_driver); }
    void TearDown() override { SetFtdiDriver(nullptr); }

    // Returns the attached device so the test can inject faults into it or inspect what it
    // received.
    std::shared_ptr<EmulatedFtdiDevice> Attach(const std::string& serial, const std::string& description = "VESK")
    {
        auto device = std::make_shared<EmulatedFtdiDevice>(serial, description);
        m_driver->Attach(device);
        return device;
    }

    // Opens the first listed device with this serial; if none is listed it records a test failure
    // and returns nullptr, which the callers guard with ASSERT_NE.
    std::shared_ptr<UsbProtocol> OpenOnly(const std::string& serial)
    {
        const auto devices = UsbProtocol::ListDevices();
        for (const auto& [key, info] : devices) {
            if (info->serialNumber == serial) {
                return std::make_shared<UsbProtocol>(info);
            }
        }
        ADD_FAILURE() << "not listed: " << serial;
        return nullptr;
    }

    // Turns a ProtocolException into its message and a clean call into "no exception"; any other
    // exception type passes through and fails the test.
    template <typename Call>
    static std::string MessageOf(Call call)
    {
        try {
            call();
        } catch (const ProtocolException& error) {
            return error.what();
        }
        return "no exception";
    }

    std::shared_ptr<EmulatedFtdiDriver> m_driver = std::make_shared<EmulatedFtdiDriver>();
};

// Even with nothing attached, listing asks the driver for the count once and for the list once.
TEST_F(UsbProtocolTest, NoDeviceListsNothingAfterCountAndList)
{
    EXPECT_TRUE(UsbProtocol::ListDevices().empty());
    EXPECT_EQ(m_driver->CallCount(FtOperation::CountDevices), 1);
    EXPECT_EQ(m_driver->CallCount(FtOperation::GetDeviceList), 1);
}

// A second record with the same description and serial is dropped, so its handle and opened flag
// never reach the info kept for FT01. Before any open the info shows 115200 baud and port number
// -1.
TEST_F(UsbProtocolTest, ListingKeysByDescriptionAndSerialAndFirstDuplicateWins)
{
    const auto first = Attach("FT01", "VESK");
    Attach("FT02", "Other");
    const auto duplicate = Attach("FT01", "VESK");
    duplicate->SetListingHandle(reinterpret_cast<FtHandle>(0x77));
    duplicate->SetListingFlags(FtFlagOpened);

    const auto devices = UsbProtocol::ListDevices();
    ASSERT_EQ(devices.size(), 2u);
    const auto& info = devices.at("VESK::FT01");
    EXPECT_EQ(info->serialNumber, "FT01");
    EXPECT_EQ(info->description, "VESK");
    EXPECT_FALSE(info->opened);
    EXPECT_EQ(info->deviceHandle, nullptr);
    EXPECT_EQ(info->baudRate, 115200u);
    EXPECT_EQ(info->comPortNumber, -1);
    EXPECT_TRUE(devices.count("Other::FT02"));
}

// Text fields that fill their buffer with no NUL are cut: a 20-character serial comes back as 15
// characters and a 70-character description as 63.
TEST_F(UsbProtocolTest, TextFieldsWithoutNulAreCutAtTheirSize)
{
    Attach(std::string(20, 'S'), std::string(70, 'D'));
    const auto devices = UsbProtocol::ListDevices();
    ASSERT_EQ(devices.size(), 1u);
    const auto& info = devices.begin()->second;
    EXPECT_EQ(info->serialNumber, std::string(15, 'S'));
    EXPECT_EQ(info->description, std::string(63, 'D'));
}

// A record flagged opened without a handle is skipped. One with a handle is listed as opened, and
// constructing a protocol on it logs a warning, calls no driver function and keeps the listed
// handle.
TEST_F(UsbProtocolTest, OpenedRecordWithoutHandleIsSkippedWithHandleOnlyWarnsOnOpen)
{
    Attach("NOHANDLE")->SetListingFlags(FtFlagOpened);
    const auto held = Attach("HELD");
    held->SetListingFlags(FtFlagOpened);
    held->SetListingHandle(reinterpret_cast<FtHandle>(0x1234));

    const auto devices = UsbProtocol::ListDevices();
    ASSERT_EQ(devices.size(), 1u);
    const auto info = devices.at("VESK::HELD");
    EXPECT_TRUE(info->opened);

    const TestSupport::LogReader log;
    m_driver->ResetCallCounts();
    UsbProtocol protocol(info);
    EXPECT_EQ(log.NewText(), "[WRN] The device is already opened\n");
    EXPECT_EQ(m_driver->TotalCallCount(), 0);
    EXPECT_EQ(info->deviceHandle, reinterpret_cast<FtHandle>(0x1234));
}

// An open sets 115200 baud, latency 16, 25 ms read and write timeouts, 4096-byte transfer sizes
// and 8N1 with no flow control, reads the port number, and calls each of these driver functions
// exactly once.
TEST_F(UsbProtocolTest, OpenAppliesLineSettingsAndMarksTheInfo)
{
    const auto device = Attach("FT01");
    device->SetComPortNumber(7);
    const auto protocol = OpenOnly("FT01");
    EXPECT_TRUE(device->IsOpen());
    EXPECT_TRUE(protocol->IsOpen());
    EXPECT_EQ(device->BaudRate(), 115200u);
    EXPECT_EQ(device->Latency(), 16);
    EXPECT_EQ(device->ReadTimeoutMs(), 25u);
    const EmulatedLineSettings line = device->LineSettings();
    EXPECT_EQ(line.receiveSize, 4096u);
    EXPECT_EQ(line.transmitSize, 4096u);
    EXPECT_EQ(line.readTimeoutMs, 25u);
    EXPECT_EQ(line.writeTimeoutMs, 25u);
    EXPECT_TRUE(line.Is8N1WithoutFlowControl());
    EXPECT_EQ(protocol->GetPortNumber(), 7);
    EXPECT_EQ(protocol->GetId(), "VESK::FT01");
    EXPECT_EQ(protocol->GetSerialNumber(), "FT01");
    EXPECT_EQ(protocol->GetDescription(), "VESK");
    for (auto operation : {FtOperation::OpenBySerial, FtOperation::SetTransferSizes, FtOperation::SetTimeouts,
                           FtOperation::SetLatency, FtOperation::SetFlowControl, FtOperation::SetBaudRate,
                           FtOperation::SetLineFormat, FtOperation::GetComPort}) {
        EXPECT_EQ(m_driver->CallCount(operation), 1) << static_cast<int>(operation);
    }
}

// Each driver failure maps to its own message, and all but the listing ones name the serial
// number. A failed open leaves info->opened false and a failed close leaves it true; only a close
// that succeeds clears the flag and the handle, after which read, write and purge report that the
// device is not opened.
TEST_F(UsbProtocolTest, FailuresCarryTheirMessages)
{
    const auto device = Attach("FT01");
    m_driver->Faults().Fail(FtOperation::CountDevices, FtIoError, 1);
    EXPECT_EQ(MessageOf([] { UsbProtocol::ListDevices(); }), "Failed to list USB devices");
    m_driver->Faults().Fail(FtOperation::GetDeviceList, FtIoError, 1);
    EXPECT_EQ(MessageOf([] { UsbProtocol::ListDevices(); }), "Failed to get information from the connected devices");

    const auto info = UsbProtocol::ListDevices().at("VESK::FT01");
    device->Faults().Fail(FtOperation::OpenBySerial, FtDeviceNotFound, 1);
    EXPECT_EQ(MessageOf([&] { UsbProtocol protocol(info); }), "Failed to open USB device - serial number FT01");
    EXPECT_FALSE(info->opened);

    UsbProtocol protocol(info);
    char buffer[4] = {};
    device->Faults().Fail(FtOperation::Read, FtIoError, 1);
    EXPECT_EQ(MessageOf([&] { protocol.Read(buffer, 4); }), "Failed to read from USB device - serial number FT01");
    device->Faults().Fail(FtOperation::Purge, FtIoError, 1);
    EXPECT_EQ(MessageOf([&] { protocol.Purge(); }), "Failed to purge USB device - serial number FT01");
    device->Faults().Fail(FtOperation::Close, FtIoError, 1);
    EXPECT_EQ(MessageOf([&] { protocol.Close(); }), "Failed to close USB device - serial number FT01");
    EXPECT_TRUE(info->opened);

    protocol.Close();
    EXPECT_FALSE(info->opened);
    EXPECT_EQ(info->deviceHandle, nullptr);
    const std::string notOpened = "USB device is not opened - serial number FT01";
    EXPECT_EQ(MessageOf([&] { protocol.Read(buffer, 4); }), notOpened);
    EXPECT_EQ(MessageOf([&] { protocol.Write("ab", 2); }), notOpened);
    EXPECT_EQ(MessageOf([&] { protocol.Purge(); }), notOpened);
}

// Setting the rate already in use makes no driver call. A refused rate throws and is not cached,
// so the retry of 38400 reaches the driver a second time, and a third request for 38400 is skipped
// as cached.
TEST_F(UsbProtocolTest, BaudRateIsCachedAndARefusedRateLeavesTheCache)
{
    const auto device = Attach("FT01");
    const auto protocol = OpenOnly("FT01");
    m_driver->ResetCallCounts();

    protocol->SetBaudRate(115200);
    EXPECT_EQ(m_driver->CallCount(FtOperation::SetBaudRate), 0);

    device->Faults().Fail(FtOperation::SetBaudRate, FtInvalidBaudRate, 1);
    EXPECT_EQ(MessageOf([&] { protocol->SetBaudRate(38400); }),
              "Failed to set USB device baud rate - serial number FT01");
    EXPECT_EQ(device->BaudRate(), 115200u);

    protocol->SetBaudRate(38400);
    EXPECT_EQ(m_driver->CallCount(FtOperation::SetBaudRate), 2);
    EXPECT_EQ(device->BaudRate(), 38400u);
    protocol->SetBaudRate(38400);
    EXPECT_EQ(m_driver->CallCount(FtOperation::SetBaudRate), 2);
}

// Opens FT01 while one of the open's line settings fails once, with the status each test chooses.
class OpenSettingFailure : public UsbProtocolTest, public ::testing::WithParamInterface<FtOperation>
{
protected:
    // FT01 opened while the setting fails once with the status.
    std::shared_ptr<UsbProtocol> OpenWhileItFails(FtStatus status)
    {
        m_device = Attach("FT01");
        m_device->Faults().Fail(GetParam(), status, 1);
        return OpenOnly("FT01");
    }

    std::shared_ptr<EmulatedFtdiDevice> m_device;
};

// A setting of the open that decides what reaches the device and fails
// counts as a failed transfer, and the open goes on; a rate the driver
// refused there is not cached, so the next switch to it is sent.
TEST_P(OpenSettingFailure, CountsAsAFailedTransferAndCachesNoRefusedRate)
{
    const auto protocol = OpenWhileItFails(FtIoError);
    ASSERT_NE(protocol, nullptr);
    const auto& device = m_device;
    EXPECT_TRUE(protocol->IsOpen());
    // The failed setting does not stop the open; it counts as one failed transfer and does not
    // mark the device gone.
    EXPECT_EQ(protocol->FailedTransfers(), 1u);
    EXPECT_FALSE(protocol->IsDeviceGone());

    m_driver->ResetCallCounts();
    // Asking for 115200 reaches the driver only when the open's rate setting had failed, because a
    // refused rate leaves nothing cached; the repeat is then served from the cache.
    protocol->SetBaudRate(115200);
    const bool fRateRefused = GetParam() == FtOperation::SetBaudRate;
    EXPECT_EQ(m_driver->CallCount(FtOperation::SetBaudRate), fRateRefused ? 1 : 0);
    EXPECT_EQ(device->BaudRate(), 115200u);
    protocol->SetBaudRate(115200);
    EXPECT_EQ(m_driver->CallCount(FtOperation::SetBaudRate), fRateRefused ? 1 : 0);
    EXPECT_EQ(protocol->FailedTransfers(), 1u);

    // Left at another rate and opened again with the same failure, then once
    // more: where no rate was taken the open sets the listing's.
    protocol->SetBaudRate(38400);
    protocol->Close();
    device->Faults().Fail(GetParam(), FtIoError, 1);
    protocol->Open();
    // Reopening with the same failure counts a second failed transfer and leaves the device at
    // 38400.
    EXPECT_EQ(protocol->FailedTransfers(), 2u);
    EXPECT_EQ(device->BaudRate(), 38400u);
    protocol->Close();
    protocol->Open();
    EXPECT_EQ(protocol->FailedTransfers(), 2u);
    // A clean reopen adds no failure, restores 8N1, and sets the listing's 115200 only where the
    // rate was the refused setting; otherwise the cached 38400 is sent again.
    EXPECT_EQ(device->BaudRate(), fRateRefused ? 115200u : 38400u);
    EXPECT_TRUE(device->LineSettings().Is8N1WithoutFlowControl());
}

// A bridge gone under the open is marked as gone, as under any transfer.
TEST_P(OpenSettingFailure, SayingTheDeviceIsGoneMarksTheTransport)
{
    // A device-not-found status during an open setting marks the transport gone and still counts
    // one failed transfer.
    const auto protocol = OpenWhileItFails(FtDeviceNotFound);
    ASSERT_NE(protocol, nullptr);
    EXPECT_TRUE(protocol->IsDeviceGone());
    EXPECT_EQ(protocol->FailedTransfers(), 1u);
}

// Names each instance after the setting that fails.
INSTANTIATE_TEST_SUITE_P(Settings, OpenSettingFailure,
                         ::testing::Values(FtOperation::SetFlowControl, FtOperation::SetBaudRate,
                                           FtOperation::SetLineFormat),
                         [](const ::testing::TestParamInfo<FtOperation>& info) {
                             return std::string(info.param == FtOperation::SetFlowControl ? "FlowControl"
                                                : info.param == FtOperation::SetBaudRate  ? "BaudRate"
                                                                                          : "LineFormat");
                         });

// Transfer sizes, time-outs and latency change timing only: a failure of
// one of them is no failed transfer.
TEST_F(UsbProtocolTest, TimingSettingsOfTheOpenAreNotCounted)
{
    // Faults are injected into all three timing settings at once, and none of them counts toward
    // FailedTransfers.
    const auto device = Attach("FT01");
    for (auto operation : {FtOperation::SetTransferSizes, FtOperation::SetTimeouts, FtOperation::SetLatency}) {
        device->Faults().Fail(operation, FtIoError, 1);
    }
    const auto protocol = OpenOnly("FT01");
    ASSERT_NE(protocol, nullptr);
    EXPECT_TRUE(protocol->IsOpen());
    EXPECT_EQ(protocol->FailedTransfers(), 0u);
}

// The rate set before closing is applied again by the next open.
TEST_F(UsbProtocolTest, ReopenReappliesTheCachedBaudRate)
{
    const auto device = Attach("FT01");
    const auto protocol = OpenOnly("FT01");
    protocol->SetBaudRate(38400);
    protocol->Close();
    EXPECT_FALSE(device->IsOpen());
    protocol->Open();
    EXPECT_TRUE(device->IsOpen());
    EXPECT_EQ(device->BaudRate(), 38400u);
}

// With the device taking at most 3 bytes per call, Write returns 3 and sends only "abc"; the rest
// is not retried.
TEST_F(UsbProtocolTest, PartialWriteReturnsTheSmallerCount)
{
    const auto device = Attach("FT01");
    device->SetMaxWriteChunk(3);
    const auto protocol = OpenOnly("FT01");
    EXPECT_EQ(protocol->Write("abcdefgh", 8), 3u);
    const std::vector<uint8_t> sent = device->HostWrites();
    EXPECT_EQ(std::string(sent.begin(), sent.end()), "abc");
}

// While the stop condition returns true, reads and writes throw Stopped without any driver call or
// log line, and the protocol stays open. Clearing it with nullptr lets writes through even though
// fStop is true again.
TEST_F(UsbProtocolTest, AStopConditionEndsReadsAndWritesQuietlyWithoutTouchingTheDriver)
{
    const auto device = Attach("FT01");
    const auto protocol = OpenOnly("FT01");
    bool fStop = true;
    protocol->StopWhen([&] { return fStop; });
    m_driver->ResetCallCounts();
    char buffer[8];
    const TestSupport::LogReader log;
    EXPECT_THROW(protocol->Write("abc", 3), UsbProtocol::Stopped);
    EXPECT_THROW(protocol->Read(buffer, sizeof(buffer)), UsbProtocol::Stopped);
    EXPECT_EQ(m_driver->TotalCallCount(), 0);
    EXPECT_TRUE(log.NewLines().empty());
    EXPECT_TRUE(protocol->IsOpen());

    fStop = false;
    EXPECT_EQ(protocol->Write("abc", 3), 3u);
    fStop = true;
    protocol->StopWhen(nullptr);
    EXPECT_EQ(protocol->Write("de", 2), 2u);
    const std::vector<uint8_t> sent = device->HostWrites();
    EXPECT_EQ(std::string(sent.begin(), sent.end()), "abcde");
}

// Read returns the 3 bytes already waiting; with nothing waiting it returns 0 after about the 25
// ms read timeout set on open.
TEST_F(UsbProtocolTest, ReadReturnsWhatArrivedWithinTheReadTimeout)
{
    const auto device = Attach("FT01");
    const auto protocol = OpenOnly("FT01");
    char buffer[8] = {};
    device->SendToHost("xyz", 3);
    EXPECT_EQ(protocol->Read(buffer, sizeof(buffer)), 3u);
    EXPECT_EQ(std::string(buffer, 3), "xyz");
    const int64_t start = NowMs();
    EXPECT_EQ(protocol->Read(buffer, sizeof(buffer)), 0u);
    EXPECT_GE(NowMs() - start, 24);
}

struct FailedWriteCase
{
    const char* name;
    std::string bytes;
    std::string shown;
};

// Makes gtest print the case by its name instead of dumping the struct's bytes.
void PrintTo(const FailedWriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailedWriteReport : public UsbProtocolTest, public ::testing::WithParamInterface<FailedWriteCase>
{
};

// A failed write logs the status, the requested size, 0 bytes written, and the data with "\r"
// shown escaped and the text cut at the first NUL. The "TRAILING" bytes past the given length
// never appear.
TEST_P(FailedWriteReport, ShowsExactlyTheGivenBytes)
{
    const auto device = Attach("FT01");
    const auto protocol = OpenOnly("FT01");
    device->Faults().Fail(FtOperation::Write, FtIoError, 1);
    // The buffer goes on past the given length, and nothing of that must show.
    const std::string storage = GetParam().bytes + "TRAILING";
    const TestSupport::LogReader log;
    EXPECT_EQ(MessageOf([&] { protocol->Write(storage.data(), GetParam().bytes.size()); }),
              "Failed to write to USB device - serial number FT01");
    const std::vector<std::string> expected = {
        "[DBG] Status: 4",
        "[DBG] Data size: " + std::to_string(GetParam().bytes.size()),
        "[DBG] Data written: 0",
        "[DBG] Data: " + GetParam().shown,
        "[ERR] Failed to write to USB device - serial number FT01",
    };
    EXPECT_EQ(log.NewLines(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedWriteReport,
                         ::testing::Values(FailedWriteCase{"NoNul", "$RR 13\r", "$RR 13\\r"},
                                           FailedWriteCase{"NulInside", std::string("ab\0cd", 5), "ab"},
                                           FailedWriteCase{"Empty", "", ""}),
                         [](const ::testing::TestParamInfo<FailedWriteCase>& info) { return info.param.name; });

// A second Close on a closed protocol makes no driver call.
TEST_F(UsbProtocolTest, CloseTwiceIsHarmlessAndClosedDeviceIsNotTouched)
{
    Attach("FT01");
    const auto protocol = OpenOnly("FT01");
    protocol->Close();
    m_driver->ResetCallCounts();
    protocol->Close();
    EXPECT_EQ(m_driver->TotalCallCount(), 0);
}

// Destroying an open protocol whose close fails throws nothing and logs the close error exactly
// once.
TEST_F(UsbProtocolTest, DestructionWithFailingCloseRaisesNothingAndLogs)
{
    const auto device = Attach("FT01");
    auto protocol = OpenOnly("FT01");
    device->Faults().Fail(FtOperation::Close, FtIoError, 1);
    const TestSupport::LogReader log;
    EXPECT_NO_THROW(protocol.reset());
    EXPECT_EQ(log.Count("[ERR] Failed to close USB device - serial number FT01"), 1u);
}

// When the port query fails during open, the device is closed again with one Close call and
// info->opened stays false, so a fresh listing can open it.
TEST_F(UsbProtocolTest, FailedComPortQueryLeavesTheDeviceClosedAndReopenable)
{
    const auto device = Attach("FT01");
    device->Faults().Fail(FtOperation::GetComPort, FtIoError, 1);
    const auto info = UsbProtocol::ListDevices().at("VESK::FT01");
    EXPECT_EQ(MessageOf([&] { UsbProtocol protocol(info); }), "Failed to open USB device - serial number FT01");
    EXPECT_FALSE(device->IsOpen());
    EXPECT_FALSE(info->opened);
    EXPECT_EQ(m_driver->CallCount(FtOperation::Close), 1);

    const auto again = UsbProtocol::ListDevices().at("VESK::FT01");
    UsbProtocol protocol(again);
    EXPECT_TRUE(device->IsOpen());
}

// Only the driver's word that the device is gone marks the transport dead,
// until it is opened again; a transfer that merely failed, or a refused
// setting, leaves it as it was.
class TransportFailure : public UsbProtocolTest, public ::testing::WithParamInterface<FtOperation>
{
protected:
    // Runs the transfer named by the test parameter; any operation other than Read or Write means
    // Purge.
    void Transfer(UsbProtocol& protocol)
    {
        char buffer[2] = {'a', 'b'};
        switch (GetParam()) {
        case FtOperation::Read:
            protocol.Read(buffer, sizeof(buffer));
            break;
        case FtOperation::Write:
            protocol.Write(buffer, sizeof(buffer));
            break;
        default:
            protocol.Purge();
            break;
        }
    }
};

TEST_P(TransportFailure, OnlyAGoneDeviceMarksTheTransportUntilItIsOpenedAgain)
{
    const auto device = Attach("FT01");
    const auto protocol = OpenOnly("FT01");
    // A refused baud rate throws but does not mark the device gone.
    device->Faults().Fail(FtOperation::SetBaudRate, FtInvalidBaudRate, 1);
    EXPECT_THROW(protocol->SetBaudRate(38400), ProtocolException);
    EXPECT_FALSE(protocol->IsDeviceGone());

    // I/O, other and invalid-handle failures throw but leave the transport alive.
    for (const FtStatus status : {FtIoError, FtOtherError, FtInvalidHandle}) {
        device->Faults().Fail(GetParam(), status, 1);
        EXPECT_THROW(Transfer(*protocol), ProtocolException) << "status " << status;
        EXPECT_FALSE(protocol->IsDeviceGone()) << "status " << status;
    }

    // Only device-not-found marks it gone, and a later successful transfer does not clear the
    // mark.
    device->Faults().Fail(GetParam(), FtDeviceNotFound, 1);
    EXPECT_THROW(Transfer(*protocol), ProtocolException);
    EXPECT_TRUE(protocol->IsDeviceGone());
    EXPECT_NO_THROW(Transfer(*protocol));
    EXPECT_TRUE(protocol->IsDeviceGone()) << "a later success does not revive a dead handle";

    // After Close a transfer throws as not opened, and the next Open clears the gone mark.
    protocol->Close();
    EXPECT_THROW(Transfer(*protocol), ProtocolException);
    protocol->Open();
    EXPECT_FALSE(protocol->IsDeviceGone());
    protocol->Close();
    device->Faults().Fail(GetParam(), FtDeviceNotFound, 1);
    EXPECT_THROW(Transfer(*protocol), ProtocolException);
    EXPECT_FALSE(protocol->IsDeviceGone()) << "a transport that is not open tried nothing";
}

INSTANTIATE_TEST_SUITE_P(Transfers, TransportFailure,
                         ::testing::Values(FtOperation::Read, FtOperation::Write, FtOperation::Purge),
                         [](const ::testing::TestParamInfo<FtOperation>& info) {
                             return std::string(info.param == FtOperation::Read    ? "Read"
                                                : info.param == FtOperation::Write ? "Write"
                                                                                   : "Purge");
                         });

// Lock returns a holder that keeps the lock until reset. The same thread can take it twice, and
// another thread waits until both holders are released. The 50 ms and 20 ms sleeps give the other
// thread time to acquire the lock if it wrongly could.
TEST_F(UsbProtocolTest, LockIsExclusiveAcrossThreadsAndRecursive)
{
    Attach("FT01");
    const auto protocol = OpenOnly("FT01");
    auto held = protocol->Lock();
    auto again = protocol->Lock();
    std::atomic<bool> fAcquired{false};
    std::thread other([&] {
        auto lock = protocol->Lock();
        fAcquired = true;
    });
    SleepMs(50);
    EXPECT_FALSE(fAcquired);
    held.reset();
    SleepMs(20);
    EXPECT_FALSE(fAcquired);
    again.reset();
    other.join();
    EXPECT_TRUE(fAcquired);
}

} // namespace
