#pragma once

#include <cstdint>
#include <memory>

namespace ORV {

using FtHandle = void*;
using FtStatus = uint32_t;

constexpr FtStatus FtOk = 0;
constexpr FtStatus FtInvalidHandle = 1;
constexpr FtStatus FtDeviceNotFound = 2;
constexpr FtStatus FtDeviceNotOpened = 3;
constexpr FtStatus FtIoError = 4;
constexpr FtStatus FtInvalidParameter = 6;
constexpr FtStatus FtInvalidBaudRate = 7;
constexpr FtStatus FtOtherError = 18;

constexpr uint32_t FtFlagOpened = 0x1;
constexpr uint32_t FtOpenBySerialNumber = 1;
constexpr uint32_t FtPurgeRx = 1;
constexpr uint32_t FtPurgeTx = 2;

// One listed device, as the driver fills it in FtGetDeviceList.
struct FtDeviceListNode
{
    uint32_t flags = 0;
    uint32_t type = 0;
    uint32_t id = 0;
    uint32_t locationId = 0;
    char serialNumber[16] = {};
    char description[64] = {};
    FtHandle handle = nullptr;
};

// The operations of the USB-serial bridge driver that the transport uses.
// Every operation returns FtOk on success.
class FtdiDriver
{
public:
    virtual ~FtdiDriver() = default;

    virtual FtStatus FtCountDevices(uint32_t* pCount) = 0;
    // pCount holds the room of pNodes on entry and the number filled on return.
    virtual FtStatus FtGetDeviceList(FtDeviceListNode* pNodes, uint32_t* pCount) = 0;
    virtual FtStatus FtOpenBySerial(const char* szSerialNumber, uint32_t flags, FtHandle* pHandle) = 0;
    virtual FtStatus FtSetTransferSizes(FtHandle handle, uint32_t receiveSize, uint32_t transmitSize) = 0;
    virtual FtStatus FtSetTimeouts(FtHandle handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs) = 0;
    virtual FtStatus FtSetLatency(FtHandle handle, uint8_t latencyMs) = 0;
    virtual FtStatus FtSetFlowControl(FtHandle handle, uint16_t flowControl, uint8_t xon, uint8_t xoff) = 0;
    virtual FtStatus FtSetBaudRate(FtHandle handle, uint32_t baudRate) = 0;
    virtual FtStatus FtSetLineFormat(FtHandle handle, uint8_t wordLength, uint8_t stopBits, uint8_t parity) = 0;
    virtual FtStatus FtGetComPort(FtHandle handle, int32_t* pPortNumber) = 0;
    // Returns once length bytes arrived or the read time-out passed, with what arrived.
    virtual FtStatus FtRead(FtHandle handle, void* buffer, uint32_t length, uint32_t* pBytesRead) = 0;
    // May write fewer than length bytes; pBytesWritten tells how many went out.
    virtual FtStatus FtWrite(FtHandle handle, const void* buffer, uint32_t length, uint32_t* pBytesWritten) = 0;
    virtual FtStatus FtPurge(FtHandle handle, uint32_t mask) = 0;
    virtual FtStatus FtClose(FtHandle handle) = 0;
};

// The process-wide driver. Until one is installed GetFtdiDriver returns null.
void SetFtdiDriver(std::shared_ptr<FtdiDriver> pDriver);
std::shared_ptr<FtdiDriver> GetFtdiDriver();

} // namespace ORV
