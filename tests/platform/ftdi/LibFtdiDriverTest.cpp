/*
 * Checks LibFtdiDriver, an FT-style device API over libftdi and libusb, on whatever machine runs
 * it. Tests that need an empty bus skip when sysfs lists a device with FTDI's vendor id. Others
 * check argument and handle checks and use of the driver from several threads. One checks that
 * listing keeps a single libusb context alive, by counting this process's open descriptors.
 * Another checks, in a death-test child with no descriptors left, that a failed libusb start gives
 * an empty listing.
 */
#include "FtdiContext.h"
#include "LibFtdiDriver.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace ORV;

namespace {

// True when the kernel sees a USB device of FTDI's vendor id; the tests that
// expect an empty bus do not apply then.
bool IsFtdiDeviceAttached()
{
    // With the error_code overload, a missing or unreadable sysfs folder gives an empty loop
    // instead of an exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/bus/usb/devices", error)) {
        std::ifstream vendor(entry.path() / "idVendor");
        std::string id;
        // The stream reads the first word of the file, so its trailing newline is ignored; a file
        // that cannot be opened fails the read and is skipped.
        if (vendor >> id && id == "0403")
            return true;
    }
    return false;
}

// Counts the entries in /proc/self/fd. Any descriptor the walk opens for itself is counted the
// same way every time, so only differences between counts mean anything.
size_t OpenDescriptorCount()
{
    std::error_code error;
    size_t count = 0;
    // increment with an error code ends the walk on an error instead of throwing; if the folder
    // cannot be read, the count is 0.
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

class LibFtdiDriverTest : public testing::Test
{
protected:
    LibFtdiDriver driver;
};

class LibFtdiDriverWithoutDeviceTest : public LibFtdiDriverTest
{
protected:
    void SetUp() override
    {
        if (IsFtdiDeviceAttached())
            GTEST_SKIP() << "an FTDI device is attached to this machine";
    }
};

TEST_F(LibFtdiDriverWithoutDeviceTest, CountsNoDevices)
{
    // Starts nonzero, so the test shows the count is really written.
    uint32_t count = 99;
    EXPECT_EQ(driver.FtCountDevices(&count), FtOk);
    EXPECT_EQ(count, 0u);
}

TEST_F(LibFtdiDriverWithoutDeviceTest, ListFillsNoRecord)
{
    // A fresh driver for each order, so a count made in one pass cannot affect the listing in the
    // other.
    for (const bool fCountFirst : {true, false}) {
        LibFtdiDriver freshDriver;
        if (fCountFirst) {
            uint32_t count = 99;
            ASSERT_EQ(freshDriver.FtCountDevices(&count), FtOk);
        }
        FtDeviceListNode nodes[4];
        // This marker must survive, which shows that an empty listing writes no record.
        nodes[0].flags = 0xABCD;
        uint32_t count = 4;
        EXPECT_EQ(freshDriver.FtGetDeviceList(nodes, &count), FtOk) << fCountFirst;
        EXPECT_EQ(count, 0u) << fCountFirst;
        EXPECT_EQ(nodes[0].flags, 0xABCDu) << fCountFirst;
    }
}

TEST_F(LibFtdiDriverWithoutDeviceTest, OpeningAnUnknownSerialFails)
{
    // Starts non-null, so the test shows a failed open sets the handle to null.
    FtHandle handle = reinterpret_cast<FtHandle>(0x1);
    EXPECT_EQ(driver.FtOpenBySerial("FT000000", FtOpenBySerialNumber, &handle), FtDeviceNotFound);
    EXPECT_EQ(handle, nullptr);
}

// Discovery and opening may run on several threads; each call makes and frees
// libftdi contexts of its own.
TEST_F(LibFtdiDriverWithoutDeviceTest, ConcurrentListingAndOpeningAgree)
{
    constexpr int ThreadCount = 8;
    constexpr int Rounds = 10;
    std::vector<int> failures(ThreadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t) {
        // Each thread writes only its own slot of failures, and the slots are read only after
        // every join, so the vector needs no lock.
        threads.emplace_back([this, t, &failures] {
            for (int round = 0; round < Rounds; ++round) {
                uint32_t count = 99;
                if (driver.FtCountDevices(&count) != FtOk || count != 0)
                    ++failures[t];
                FtDeviceListNode nodes[2];
                count = 2;
                if (driver.FtGetDeviceList(nodes, &count) != FtOk || count != 0)
                    ++failures[t];
                FtHandle handle = nullptr;
                if (driver.FtOpenBySerial("FT000000", FtOpenBySerialNumber, &handle) != FtDeviceNotFound)
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < ThreadCount; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// Discovery lists every few seconds; each listing must not start libusb anew.
TEST(LibFtdiDriverListingTest, KeepsOneListingContextForItsLifetime)
{
    // Baseline taken before any libusb context exists in this test.
    const size_t before = OpenDescriptorCount();
    size_t perContext = 0;
    {
        const std::unique_ptr<FtdiContext> pContext = FtdiContext::Create();
        if (!pContext)
            GTEST_SKIP() << "libusb cannot start on this machine";
        // The number of descriptors one libusb context holds, measured while it lives and released
        // when the scope closes.
        perContext = OpenDescriptorCount() - before;
    }
    // With no descriptors held per context, a new context and a reused one would look the same, so
    // the test stops here.
    ASSERT_GT(perContext, 0u) << "a libusb context holds no descriptor here; nothing to observe";
    ASSERT_EQ(OpenDescriptorCount(), before);
    {
        LibFtdiDriver driver;
        for (int cycle = 0; cycle < 5; ++cycle) {
            uint32_t count = 0;
            ASSERT_EQ(driver.FtCountDevices(&count), FtOk);
            FtDeviceListNode nodes[2];
            count = 2;
            ASSERT_EQ(driver.FtGetDeviceList(nodes, &count), FtOk);
            // After every cycle exactly one context's descriptors are open above the baseline. The
            // listing context is reused, not made anew, and none leak.
            EXPECT_EQ(OpenDescriptorCount(), before + perContext) << "cycle " << cycle;
        }
    }
    // Once the driver is destroyed, the count is back at the baseline.
    EXPECT_EQ(OpenDescriptorCount(), before) << "the driver frees its context when it goes";
}

TEST_F(LibFtdiDriverTest, RejectsMissingArguments)
{
    FtHandle handle = nullptr;
    uint32_t count = 1;
    EXPECT_EQ(driver.FtCountDevices(nullptr), FtInvalidParameter);
    EXPECT_EQ(driver.FtGetDeviceList(nullptr, nullptr), FtInvalidParameter);
    EXPECT_EQ(driver.FtGetDeviceList(nullptr, &count), FtInvalidParameter);
    EXPECT_EQ(driver.FtOpenBySerial(nullptr, FtOpenBySerialNumber, &handle), FtInvalidParameter);
    EXPECT_EQ(driver.FtOpenBySerial("FT000000", FtOpenBySerialNumber, nullptr), FtInvalidParameter);
    // An open flag other than FtOpenBySerialNumber, here 2, is refused.
    EXPECT_EQ(driver.FtOpenBySerial("FT000000", 2, &handle), FtInvalidParameter);
}

TEST_F(LibFtdiDriverTest, EmptyRoomIsAValidList)
{
    uint32_t count = 0;
    // A room of 0 needs no array, so a null list pointer is allowed and nothing is filled.
    EXPECT_EQ(driver.FtGetDeviceList(nullptr, &count), FtOk);
    EXPECT_EQ(count, 0u);
}

TEST_F(LibFtdiDriverTest, HandleOperationsRefuseHandlesItDidNotOpen)
{
    struct Operation
    {
        const char* name;
        std::function<FtStatus(LibFtdiDriver&, FtHandle)> call;
    };
    uint8_t buffer[8] = {};
    uint32_t count = 0;
    int32_t port = 0;
    const Operation operations[] = {
        {"SetTransferSizes", [](LibFtdiDriver& d, FtHandle h) { return d.FtSetTransferSizes(h, 4096, 4096); }},
        {"SetTimeouts", [](LibFtdiDriver& d, FtHandle h) { return d.FtSetTimeouts(h, 25, 25); }},
        {"SetLatency", [](LibFtdiDriver& d, FtHandle h) { return d.FtSetLatency(h, 16); }},
        {"SetFlowControl", [](LibFtdiDriver& d, FtHandle h) { return d.FtSetFlowControl(h, 0, 0, 0); }},
        {"SetBaudRate", [](LibFtdiDriver& d, FtHandle h) { return d.FtSetBaudRate(h, 115200); }},
        {"SetLineFormat", [](LibFtdiDriver& d, FtHandle h) { return d.FtSetLineFormat(h, 8, 0, 0); }},
        {"GetComPort", [&](LibFtdiDriver& d, FtHandle h) { return d.FtGetComPort(h, &port); }},
        {"Read", [&](LibFtdiDriver& d, FtHandle h) { return d.FtRead(h, buffer, sizeof(buffer), &count); }},
        {"Write", [&](LibFtdiDriver& d, FtHandle h) { return d.FtWrite(h, buffer, sizeof(buffer), &count); }},
        {"Purge", [](LibFtdiDriver& d, FtHandle h) { return d.FtPurge(h, FtPurgeRx | FtPurgeTx); }},
        {"Close", [](LibFtdiDriver& d, FtHandle h) { return d.FtClose(h); }},
    };
    int notOurs = 0;
    // Both null and a pointer the driver never returned must be refused by every operation in the
    // table.
    for (const FtHandle handle : {FtHandle(nullptr), FtHandle(&notOurs)}) {
        for (const Operation& operation : operations)
            EXPECT_EQ(operation.call(driver, handle), FtInvalidHandle) << operation.name;
    }
}

// Where libusb cannot start (here: no file descriptor left for it), the
// listing is empty rather than an error.
TEST(LibFtdiDriverNoUsbTest, ListsNothingWhenLibusbCannotStart)
{
    // The threadsafe style runs the test binary again for the child, so only this statement runs
    // there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The changed descriptor limit applies only in the child. A distinct exit code marks each step
    // that fails: 5 for the argument check, 4 if a context can still be created, 1 to 3 for count,
    // list and open. _Exit skips destructors and atexit handlers.
    EXPECT_EXIT(
        {
            LibFtdiDriver noUsbDriver;
            // Sanitizer builds check calls with the help of file descriptors and
            // remember the result; one call before the limit keeps them working.
            if (noUsbDriver.FtCountDevices(nullptr) != FtInvalidParameter)
                std::_Exit(5);

            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = 0;
            setrlimit(RLIMIT_NOFILE, &limit);
            if (FtdiContext::Create())
                std::_Exit(4);

            uint32_t count = 99;
            if (noUsbDriver.FtCountDevices(&count) != FtOk || count != 0)
                std::_Exit(1);
            FtDeviceListNode node;
            count = 1;
            if (noUsbDriver.FtGetDeviceList(&node, &count) != FtOk || count != 0)
                std::_Exit(2);
            FtHandle handle = nullptr;
            if (noUsbDriver.FtOpenBySerial("FT000000", FtOpenBySerialNumber, &handle) != FtDeviceNotFound)
                std::_Exit(3);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
