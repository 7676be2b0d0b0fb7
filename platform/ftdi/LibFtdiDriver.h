#pragma once

#include "DeviceListing.h"
#include "FtdiDeviceScan.h"
#include "FtdiDriver.h"
#include "TtyHolderCheck.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace ORV {

class FtdiContext;
class LibFtdiDevice;

// The driver over libftdi1 and libusb, with one libftdi context per open
// device. A bridge whose kernel serial port another program holds open is
// listed as in use and never opened.
class LibFtdiDriver : public FtdiDriver
{
public:
    LibFtdiDriver();
    ~LibFtdiDriver() override;

    FtStatus FtCountDevices(uint32_t* pCount) override;
    FtStatus FtGetDeviceList(FtDeviceListNode* pNodes, uint32_t* pCount) override;
    FtStatus FtOpenBySerial(const char* szSerialNumber, uint32_t flags, FtHandle* pHandle) override;
    FtStatus FtSetTransferSizes(FtHandle handle, uint32_t receiveSize, uint32_t transmitSize) override;
    FtStatus FtSetTimeouts(FtHandle handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs) override;
    FtStatus FtSetLatency(FtHandle handle, uint8_t latencyMs) override;
    FtStatus FtSetFlowControl(FtHandle handle, uint16_t flowControl, uint8_t xon, uint8_t xoff) override;
    FtStatus FtSetBaudRate(FtHandle handle, uint32_t baudRate) override;
    FtStatus FtSetLineFormat(FtHandle handle, uint8_t wordLength, uint8_t stopBits, uint8_t parity) override;
    FtStatus FtGetComPort(FtHandle handle, int32_t* pPortNumber) override;
    FtStatus FtRead(FtHandle handle, void* buffer, uint32_t length, uint32_t* pBytesRead) override;
    FtStatus FtWrite(FtHandle handle, const void* buffer, uint32_t length, uint32_t* pBytesWritten) override;
    FtStatus FtPurge(FtHandle handle, uint32_t mask) override;
    FtStatus FtClose(FtHandle handle) override;

private:
    FtStatus Scan(DeviceListing* pListing);
    bool IsReleased(const FtdiDeviceScan::Candidate& candidate) const;
    void ForgetReleasedExceptIn(const FtdiDeviceScan& scan);
    std::shared_ptr<LibFtdiDevice> Find(FtHandle handle) const;
    std::shared_ptr<LibFtdiDevice> FindAt(uint8_t busNumber, uint8_t address) const;
    // The caller holds m_mutex.
    std::shared_ptr<LibFtdiDevice> FindAtLocked(uint8_t busNumber, uint8_t address) const;

    mutable std::mutex m_mutex;
    std::map<FtHandle, std::shared_ptr<LibFtdiDevice>> m_devices;
    // Bus positions of bridges closed here and attached ever since. Their
    // listings are not looked into: a bridge let go is one that the program
    // keeps closed (one that is no gateway), and every open checks the port
    // itself.
    std::set<std::pair<uint8_t, uint8_t>> m_released;
    const TtyHolderCheck m_ttyHolders;
    // What the last count found, so the list that follows matches it.
    DeviceListing m_listing;
    bool m_fListed = false;
    std::mutex m_openMutex;
    // Kept for the driver's lifetime: starting libusb for every listing costs
    // a thread and a netlink socket each time.
    std::mutex m_listingMutex;
    std::unique_ptr<FtdiContext> m_pListingContext;
};

} // namespace ORV
