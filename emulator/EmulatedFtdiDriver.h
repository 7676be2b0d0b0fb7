#pragma once

#include "EmulatedFtdiDevice.h"
#include "FaultTable.h"
#include "FtOperation.h"

#include <FtdiDriver.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace ORV {

// The FTDI driver over emulated devices in this process. Tests attach and
// detach devices and inject failures; faults armed here apply to every
// device, those armed on a device to that device alone.
class EmulatedFtdiDriver : public FtdiDriver
{
public:
    void Attach(const std::shared_ptr<EmulatedFtdiDevice>& pDevice);
    // Pulls the bridge out as a real one goes: the handles opened on it are
    // dead for good (I/O on them fails with FtDeviceNotFound, only a close
    // succeeds), also when the same bridge is attached again, which lists it
    // as not opened.
    void Detach(const std::shared_ptr<EmulatedFtdiDevice>& pDevice);
    std::vector<std::shared_ptr<EmulatedFtdiDevice>> Devices() const;

    FaultTable& Faults();
    int CallCount(FtOperation operation) const;
    int TotalCallCount() const;
    void ResetCallCounts();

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
    // Counts the call and answers with an injected failure, FtOk otherwise;
    // pDevice is set when the handle belongs to an open device.
    FtStatus Enter(FtOperation operation, FtHandle handle, std::shared_ptr<EmulatedFtdiDevice>* pDevice);

    FaultTable m_faults;
    std::array<std::atomic<int>, FtOperationCount> m_calls{};

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<EmulatedFtdiDevice>> m_attached;
    std::unordered_map<FtHandle, std::shared_ptr<EmulatedFtdiDevice>> m_open;
    std::unordered_map<FtHandle, std::shared_ptr<EmulatedFtdiDevice>> m_dead;
    uintptr_t m_nextHandle = 0x1000;
};

} // namespace ORV
