#pragma once

#include "BulkReader.h"
#include "BulkWriter.h"
#include "FtdiContext.h"
#include "FtdiDriver.h"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

struct libusb_device_handle;

namespace ORV {

// The shape of libusb_bulk_transfer, which is what the driver passes.
using UsbBulkTransfer = std::function<int(libusb_device_handle* pHandle, unsigned char endpoint,
                                          unsigned char* pData, int length, int* pTransferred,
                                          unsigned int timeoutMs)>;

// One FTDI bridge opened through its own libftdi context. Every operation runs
// under the device's lock, so a close waits for a running transfer; the context
// is freed only when the last holder lets go.
class LibFtdiDevice
{
public:
    LibFtdiDevice(std::unique_ptr<FtdiContext> pContext, const FtDeviceListNode& node, uint8_t busNumber,
                  uint8_t address, UsbBulkTransfer bulkTransfer);

    LibFtdiDevice(const LibFtdiDevice&) = delete;
    LibFtdiDevice& operator=(const LibFtdiDevice&) = delete;

    bool IsAt(uint8_t busNumber, uint8_t address) const;
    // Bus number and address.
    std::pair<uint8_t, uint8_t> Position() const;
    // The listing record read when the device was opened, without flags or handle.
    const FtDeviceListNode& Node() const;

    FtStatus SetTransferSizes(uint32_t receiveSize, uint32_t transmitSize);
    FtStatus SetTimeouts(uint32_t readTimeoutMs, uint32_t writeTimeoutMs);
    FtStatus SetLatency(uint8_t latencyMs);
    FtStatus SetFlowControl(uint16_t flowControl, uint8_t xon, uint8_t xoff);
    FtStatus SetBaudRate(uint32_t baudRate);
    FtStatus SetLineFormat(uint8_t wordLength, uint8_t stopBits, uint8_t parity);
    FtStatus Read(uint8_t* pBuffer, size_t length, size_t* pBytesRead);
    FtStatus Write(const uint8_t* pData, size_t length, size_t* pBytesWritten);
    FtStatus Purge(uint32_t mask);
    FtStatus Close();

private:
    TransferResult Transfer(bool fIn, uint8_t* pData, size_t size, unsigned timeoutMs, size_t* pTransferred);

    mutable std::mutex m_mutex;
    std::unique_ptr<FtdiContext> m_pContext;
    const UsbBulkTransfer m_bulkTransfer;
    const FtDeviceListNode m_node;
    const uint8_t m_busNumber;
    const uint8_t m_address;
    bool m_fOpen = true;
    BulkReader m_reader;
    BulkWriter m_writer;
};

} // namespace ORV
