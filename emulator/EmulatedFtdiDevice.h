#pragma once

#include "FaultTable.h"

#include <FtdiDriver.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ORV {

class EmulatedFtdiDriver;

// One FTDI bridge attached to the emulated driver. The base class records
// what the host writes; a subclass plays the device behind the bridge.
class EmulatedFtdiDevice
{
public:
    using Clock = std::chrono::steady_clock;

    EmulatedFtdiDevice(std::string szSerialNumber, std::string szDescription);
    virtual ~EmulatedFtdiDevice() = default;

    EmulatedFtdiDevice(const EmulatedFtdiDevice&) = delete;
    EmulatedFtdiDevice& operator=(const EmulatedFtdiDevice&) = delete;

    std::string SerialNumber() const;
    std::string Description() const;

    // Fields of the listing record; without an override they follow the device.
    void SetListingFlags(uint32_t flags);
    void SetListingHandle(FtHandle handle);

    FaultTable& Faults();
    // Each write takes at most this many bytes; 0 takes all.
    void SetMaxWriteChunk(size_t bytes);
    // The device takes this many more bytes, then stalls: each further write
    // takes nothing and returns after the write time-out.
    void SetWriteBudget(size_t bytes = SIZE_MAX);
    void SetComPortNumber(int32_t number);

    bool IsOpen() const;
    bool IsAttached() const;
    uint32_t BaudRate() const;
    uint8_t Latency() const;
    uint32_t ReadTimeoutMs() const;

    // Bytes for the host, readable from the given moment on.
    void SendToHost(const void* data, size_t length, Clock::time_point when = Clock::now());
    size_t PendingForHost() const;
    std::vector<uint8_t> HostWrites() const;
    void ClearHostWrites();

protected:
    // Runs on the writing thread, outside the device's lock.
    virtual void OnHostWrite(const uint8_t* data, size_t length, uint32_t baudRate);
    virtual void OnPurge();

private:
    friend class EmulatedFtdiDriver;

    FtDeviceListNode ListingRecord() const;
    FtStatus Open(FtHandle handle);
    void SetAttached(bool fAttached);
    FtStatus SetBaudRate(uint32_t baudRate);
    void ApplySettings(std::optional<uint32_t> readTimeoutMs, std::optional<uint8_t> latencyMs);
    int32_t ComPortNumber() const;
    FtStatus Read(void* buffer, uint32_t length, uint32_t* pBytesRead);
    FtStatus Write(const void* buffer, uint32_t length, uint32_t* pBytesWritten);
    FtStatus Purge(uint32_t mask);
    void Close();

    struct TimedByte
    {
        Clock::time_point when;
        uint8_t value;
    };

    const std::string m_serialNumber;
    const std::string m_description;
    FaultTable m_faults;

    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::optional<uint32_t> m_listingFlags;
    std::optional<FtHandle> m_listingHandle;
    bool m_attached = false;
    FtHandle m_handle = nullptr;
    uint32_t m_baudRate = 9600;
    uint8_t m_latencyMs = 16;
    uint32_t m_readTimeoutMs = 25;
    int32_t m_comPortNumber = -1;
    size_t m_maxWriteChunk = 0;
    size_t m_writeBudget = SIZE_MAX;
    std::deque<TimedByte> m_toHost;
    std::vector<uint8_t> m_fromHost;
};

} // namespace ORV
