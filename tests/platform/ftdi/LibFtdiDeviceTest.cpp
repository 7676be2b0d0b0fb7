/*
 * Checks LibFtdiDevice through an injected bulk-transfer callback shaped like
 * libusb_bulk_transfer, so no hardware is used. SetUp skips the test when no libusb context can be
 * created. The fixture's Bulk records each call's endpoint and accepts every write whole. It
 * answers each read with two status bytes ahead of the pending payload, or fails every transfer
 * with a chosen libusb error. The tests check which endpoint each direction uses, that status
 * bytes are removed, how libusb errors map to statuses, and the detach mode FtdiContext::Create
 * sets.
 */
#include "FtdiContext.h"
#include "LibFtdiDevice.h"

#include <ftdi.h>
#include <libusb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace ORV;

namespace {

// What reaches libusb from a device over a context that has nothing open.
struct BulkCall
{
    unsigned char endpoint;
    std::string data;
};

class LibFtdiDeviceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::unique_ptr<FtdiContext> pContext = FtdiContext::Create();
        if (!pContext)
            GTEST_SKIP() << "libusb cannot start on this machine";
        // The device handle and time-out are ignored; the fake needs only the endpoint and
        // buffers.
        const auto bulk = [this](libusb_device_handle*, unsigned char endpoint, unsigned char* pData, int length,
                                 int* pTransferred, unsigned int) {
            return Bulk(endpoint, pData, length, pTransferred);
        };
        m_pDevice = std::make_unique<LibFtdiDevice>(std::move(pContext), FtDeviceListNode(), 1, 2, bulk);
    }

    // The FT232's endpoints: 0x02 takes the host's bytes, 0x81 answers with
    // two modem-status bytes ahead of the payload.
    int Bulk(unsigned char endpoint, unsigned char* pData, int length, int* pTransferred)
    {
        // A nonzero failWith fails every transfer in either direction and moves no bytes.
        if (failWith != 0) {
            *pTransferred = 0;
            return failWith;
        }
        if (endpoint == 0x02) {
            calls.push_back({endpoint, std::string(reinterpret_cast<char*>(pData), static_cast<size_t>(length))});
            *pTransferred = length;
            return 0;
        }
        calls.push_back({endpoint, std::string()});
        // Pending is emptied after one answer, so a later read returns only the two status bytes.
        const std::string packet = std::string("\x01\x60", 2) + pending;
        pending.clear();
        // A read shorter than the packet gets only its first bytes, and the rest of the packet is
        // lost.
        const int size = std::min(length, static_cast<int>(packet.size()));
        std::copy(packet.begin(), packet.begin() + size, pData);
        *pTransferred = size;
        return 0;
    }

    std::vector<BulkCall> calls;
    std::string pending;
    // A libusb error that every transfer ends with; 0 for none.
    int failWith = 0;
    std::unique_ptr<LibFtdiDevice> m_pDevice;
};

TEST_F(LibFtdiDeviceTest, WritesGoToTheChipsInputAndReadsComeFromItsOutput)
{
    size_t written = 0;
    const std::string request = "$RR 13\r";
    ASSERT_EQ(m_pDevice->Write(reinterpret_cast<const uint8_t*>(request.data()), request.size(), &written), FtOk);
    EXPECT_EQ(written, request.size());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].endpoint, 0x02);
    EXPECT_EQ(calls[0].data, request);

    calls.clear();
    pending = "$REG,13,0\r";
    uint8_t buffer[32] = {};
    size_t read = 0;
    // Asks for exactly the payload's length; the device must strip the two status bytes to fill
    // it.
    ASSERT_EQ(m_pDevice->Read(buffer, pending.size(), &read), FtOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read), "$REG,13,0\r");
    ASSERT_FALSE(calls.empty());
    // The read may take more than one transfer; every one must go to endpoint 0x81.
    for (const BulkCall& call : calls)
        EXPECT_EQ(call.endpoint, 0x81);
}

// Only libusb's word that the device has left the bus tells the transport
// the device is gone; every other failed transfer is an I/O error it may
// recover from.
TEST_F(LibFtdiDeviceTest, AFailedTransferSaysGoneOnlyForADeviceThatLeftTheBus)
{
    const std::vector<std::pair<int, FtStatus>> cases = {{LIBUSB_ERROR_NO_DEVICE, FtDeviceNotFound},
                                                         {LIBUSB_ERROR_IO, FtIoError},
                                                         {LIBUSB_ERROR_PIPE, FtIoError},
                                                         {LIBUSB_ERROR_OVERFLOW, FtIoError}};
    // Each libusb error is checked for both a write and a read.
    for (const auto& [error, status] : cases) {
        failWith = error;
        uint8_t buffer[8] = {'x'};
        size_t moved = 0;
        EXPECT_EQ(m_pDevice->Write(buffer, 1, &moved), status) << libusb_error_name(error);
        EXPECT_EQ(m_pDevice->Read(buffer, sizeof(buffer), &moved), status) << libusb_error_name(error);
    }
    failWith = 0;
    pending = "ok";
    uint8_t buffer[8] = {};
    size_t read = 0;
    // After all four failures the device still reads, so no failed transfer closes it.
    EXPECT_EQ(m_pDevice->Read(buffer, 2, &read), FtOk) << "a failed transfer does not close the device";
    EXPECT_EQ(read, 2u);
}

TEST(FtdiContextTest, DevicesAreGivenBackToTheKernelDriverOnClose)
{
    const std::unique_ptr<FtdiContext> pContext = FtdiContext::Create();
    if (!pContext)
        GTEST_SKIP() << "libusb cannot start on this machine";
    // Create must choose libftdi's mode that detaches ftdi_sio when a device is opened and
    // attaches it again when the device is closed.
    EXPECT_EQ(pContext->Get()->module_detach_mode, AUTO_DETACH_REATACH_SIO_MODULE);
}

} // namespace
