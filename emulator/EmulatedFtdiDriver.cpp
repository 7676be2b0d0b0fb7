/*
 * Implements the driver calls over emulated devices living in this process. Every Ft call first
 * goes through Enter, which counts the call, takes any driver-wide fault, resolves the handle, and
 * then takes that device's own fault; only after that does the call reach the device's private
 * method. Attach and Detach keep the attached list that counting, listing and opening read. Detach
 * moves a device's handles from the open map to the dead map, so later calls on them fail until a
 * close uses them up. One mutex guards the list and both maps; opening and listing call into the
 * device while holding it.
 */
#include "EmulatedFtdiDriver.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace ORV {

void EmulatedFtdiDriver::Attach(const std::shared_ptr<EmulatedFtdiDevice>& pDevice)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Attaching a device that is already listed does nothing, so the list holds each device at
    // most once and its order is attach order.
    if (std::find(m_attached.begin(), m_attached.end(), pDevice) == m_attached.end()) {
        m_attached.push_back(pDevice);
        pDevice->SetAttached(true);
    }
}

void EmulatedFtdiDriver::Detach(const std::shared_ptr<EmulatedFtdiDevice>& pDevice)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_attached.erase(std::remove(m_attached.begin(), m_attached.end(), pDevice), m_attached.end());
    for (auto entry = m_open.begin(); entry != m_open.end();) {
        if (entry->second == pDevice) {
            // Handles are moved instead of dropped so Enter can tell a handle of a pulled device
            // (FtDeviceNotFound, or a close that succeeds) from one that was never issued
            // (FtInvalidHandle).
            m_dead.insert(*entry);
            entry = m_open.erase(entry);
        } else {
            ++entry;
        }
    }
    // Runs even when the device was not in the list.
    pDevice->SetAttached(false);
}

std::vector<std::shared_ptr<EmulatedFtdiDevice>> EmulatedFtdiDriver::Devices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy of the shared pointers, so the caller can walk it without the lock while
    // devices come and go.
    return m_attached;
}

FaultTable& EmulatedFtdiDriver::Faults()
{
    return m_faults;
}

int EmulatedFtdiDriver::CallCount(FtOperation operation) const
{
    // The counters are atomics read without the driver mutex; the enum value is the index, and
    // FtOperationCount is Close plus one.
    return m_calls[static_cast<size_t>(operation)].load();
}

int EmulatedFtdiDriver::TotalCallCount() const
{
    // Each counter is loaded on its own, so the sum taken during concurrent calls is not one
    // snapshot.
    return std::accumulate(m_calls.begin(), m_calls.end(), 0,
                           [](int sum, const std::atomic<int>& calls) { return sum + calls.load(); });
}

void EmulatedFtdiDriver::ResetCallCounts()
{
    for (auto& calls : m_calls) {
        // Only the call counters reset; the fault tables and their Failed counts stay as they are.
        calls = 0;
    }
}

FtStatus EmulatedFtdiDriver::Enter(FtOperation operation, FtHandle handle,
                                   std::shared_ptr<EmulatedFtdiDevice>* pDevice)
{
    // Counting comes before any fault or handle check, so calls that fail by injection or on a bad
    // handle still count.
    ++m_calls[static_cast<size_t>(operation)];
    // The driver-wide fault wins before the handle is looked up: an injected status shows even for
    // an unknown handle, and that call uses up no device fault.
    if (const FtStatus injected = m_faults.Take(operation); injected != FtOk) {
        return injected;
    }
    // Counting, listing and opening pass no device and stop here; opening takes its device fault
    // itself once it has found the serial.
    if (!pDevice) {
        return FtOk;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto entry = m_open.find(handle);
        const auto dead = m_dead.find(handle);
        // Example: handle 0x1000 is open and its device is detached, so the handle sits in m_dead.
        // FtRead gets FtDeviceNotFound, FtClose gets the device and erases the dead entry, and a
        // second close gets FtInvalidHandle.
        if (entry != m_open.end()) {
            *pDevice = entry->second;
        } else if (dead == m_dead.end()) {
            return FtInvalidHandle;
        } else if (operation != FtOperation::Close) {
            return FtDeviceNotFound;
        } else {
            *pDevice = dead->second;
            m_dead.erase(dead);
        }
    }
    // Runs after the driver lock is released; for a dead-handle close the dead entry is already
    // gone, so a device fault injected here still uses up that handle.
    return (*pDevice)->Faults().Take(operation);
}

FtStatus EmulatedFtdiDriver::FtCountDevices(uint32_t* pCount)
{
    if (const FtStatus status = Enter(FtOperation::CountDevices, nullptr, nullptr); status != FtOk) {
        return status;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    *pCount = static_cast<uint32_t>(m_attached.size());
    return FtOk;
}

FtStatus EmulatedFtdiDriver::FtGetDeviceList(FtDeviceListNode* pNodes, uint32_t* pCount)
{
    if (const FtStatus status = Enter(FtOperation::GetDeviceList, nullptr, nullptr); status != FtOk) {
        return status;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // On entry *pCount is the caller's capacity, on return the number filled. Example: capacity 2
    // with 3 attached fills the first two in attach order and writes 2.
    const uint32_t filled = std::min<uint32_t>(*pCount, static_cast<uint32_t>(m_attached.size()));
    for (uint32_t i = 0; i < filled; ++i) {
        pNodes[i] = m_attached[i]->ListingRecord();
    }
    *pCount = filled;
    return FtOk;
}

FtStatus EmulatedFtdiDriver::FtOpenBySerial(const char* szSerialNumber, uint32_t flags, FtHandle* pHandle)
{
    if (const FtStatus status = Enter(FtOperation::OpenBySerial, nullptr, nullptr); status != FtOk) {
        return status;
    }
    // Checked after the driver fault, so an injected status takes precedence over a bad flag or a
    // null serial.
    if (flags != FtOpenBySerialNumber || szSerialNumber == nullptr) {
        return FtInvalidParameter;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Exact string match on the serial; the first device in attach order wins.
    const auto device = std::find_if(m_attached.begin(), m_attached.end(), [&](const auto& candidate) {
        return candidate->SerialNumber() == szSerialNumber;
    });
    if (device == m_attached.end()) {
        return FtDeviceNotFound;
    }
    // A device fault on open fires only for the device the serial names.
    if (const FtStatus injected = (*device)->Faults().Take(FtOperation::OpenBySerial); injected != FtOk) {
        return injected;
    }
    // Handles are counter values from 0x1000 cast to pointers. The counter advances even when Open
    // fails, so this driver does not hand out the same value twice.
    const auto handle = reinterpret_cast<FtHandle>(m_nextHandle++);
    // Open runs under the driver lock; if it fails, no open entry is added.
    if (const FtStatus status = (*device)->Open(handle); status != FtOk) {
        return status;
    }
    m_open.emplace(handle, *device);
    *pHandle = handle;
    return FtOk;
}

FtStatus EmulatedFtdiDriver::FtSetTransferSizes(FtHandle handle, uint32_t receiveSize, uint32_t transmitSize)
{
    std::shared_ptr<EmulatedFtdiDevice> device;
    const FtStatus status = Enter(FtOperation::SetTransferSizes, handle, &device);
    if (status == FtOk) {
        // The device call runs without the driver lock; the local shared_ptr keeps the device
        // alive even if it is detached meanwhile.
        device->SetTransferSizes(receiveSize, transmitSize);
    }
    return status;
}

FtStatus EmulatedFtdiDriver::FtSetTimeouts(FtHandle handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs)
{
    std::shared_ptr<EmulatedFtdiDevice> device;
    const FtStatus status = Enter(FtOperation::SetTimeouts, handle, &device);
    if (status == FtOk) {
        // The read time-out goes through ApplySettings with no latency given; the write time-out
        // is a separate call.
        device->ApplySettings(readTimeoutMs, std::nullopt);
        device->SetWriteTimeout(writeTimeoutMs);
    }
    return status;
}

FtStatus EmulatedFtdiDriver::FtSetLatency(FtHandle handle, uint8_t latencyMs)
{
    std::shared_ptr<EmulatedFtdiDevice> device;
    const FtStatus status = Enter(FtOperation::SetLatency, handle, &device);
    if (status == FtOk) {
        device->ApplySettings(std::nullopt, latencyMs);
    }
    return status;
}

// The last two parameters are unnamed and ignored; only the flow-control word reaches the device.
FtStatus EmulatedFtdiDriver::FtSetFlowControl(FtHandle handle, uint16_t flowControl, uint8_t, uint8_t)
{
    std::shared_ptr<EmulatedFtdiDevice> device;
    const FtStatus status = Enter(FtOperation::SetFlowControl, handle, &device);
    if (status == FtOk) {
        device->SetFlowControl(flowControl);
    }
    return status;
}

FtStatus EmulatedFtdiDriver::FtSetBaudRate(FtHandle handle, uint32_t baudRate)
{
    std::shared_ptr<EmulatedFtdiDevice> device;
    const FtStatus status = Enter(FtOperation::SetBaudRate, handle, &device);
    // Unlike the other setters, this returns the device's own status when Enter succeeds.
    return status == FtOk ? device->SetBaudRate(baudRate) : status;
}

FtStatus EmulatedFtdiDriver::FtSetLineFormat(FtHandle handle, uint8_t wordLength, uint8_t stopBits, uint8_t parity)
{
    std::shared_ptr<EmulatedFtdiDevice> device;
    const FtStatus status = Enter(FtOperation::SetLineFormat, handle, &device);
    if (status == FtOk) {
        device->SetLineFormat(wordLength, stopBits, parity);
    }
    return status;
}

FtStatus EmulatedFtdiDriver::FtGetComPort(FtHandle handle, int32_t* pPortNumber)
{
    std::shared_ptr<EmulatedFtdiDevice> device;
    const FtStatus status = Enter(FtOperation::GetComPort, handle, &device);
    if (status == FtOk) {
        *pPortNumber = device->ComPortNumber();
    }
    return status;
}

FtStatus EmulatedFtdiDriver::FtRead(FtHandle handle, void* buffer, uint32_t length, uint32_t* pBytesRead)
{
    *pBytesRead = 0;
    // The count was zeroed first, so a call that fails in Enter reports no bytes read.
    std::shared_ptr<EmulatedFtdiDevice> device;
    const FtStatus status = Enter(FtOperation::Read, handle, &device);
    return status == FtOk ? device->Read(buffer, length, pBytesRead) : status;
}

FtStatus EmulatedFtdiDriver::FtWrite(FtHandle handle, const void* buffer, uint32_t length, uint32_t* pBytesWritten)
{
    *pBytesWritten = 0;
    std::shared_ptr<EmulatedFtdiDevice> device;
    const FtStatus status = Enter(FtOperation::Write, handle, &device);
    return status == FtOk ? device->Write(buffer, length, pBytesWritten) : status;
}

FtStatus EmulatedFtdiDriver::FtPurge(FtHandle handle, uint32_t mask)
{
    std::shared_ptr<EmulatedFtdiDevice> device;
    const FtStatus status = Enter(FtOperation::Purge, handle, &device);
    return status == FtOk ? device->Purge(mask) : status;
}

FtStatus EmulatedFtdiDriver::FtClose(FtHandle handle)
{
    std::shared_ptr<EmulatedFtdiDevice> device;
    const FtStatus status = Enter(FtOperation::Close, handle, &device);
    if (status != FtOk) {
        return status;
    }
    // The device is told first. For a dead handle the erase below does nothing, because Enter
    // already took the handle out of m_dead.
    device->Close(handle);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open.erase(handle);
    return FtOk;
}

} // namespace ORV
