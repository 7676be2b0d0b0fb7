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

// What the host last set on the bridge. The line settings live in the chip
// and outlive a close; a new device still holds another program's (7E2 with
// RTS/CTS). Transfer sizes and time-outs belong to the open handle and start
// unset and long, so a host that relies on them without setting them notices.
struct EmulatedLineSettings
{
    static constexpr uint16_t NoFlowControl = 0x0000;
    static constexpr uint16_t RtsCts = 0x0100;

    uint8_t wordLength = 7;
    uint8_t stopBits = 2;
    uint8_t parity = 2;
    uint16_t flowControl = RtsCts;
    uint32_t receiveSize = 0;
    uint32_t transmitSize = 0;
    uint32_t readTimeoutMs = 500;
    uint32_t writeTimeoutMs = 500;

    // 8 data bits, no parity, 1 stop bit, no flow control.
    bool Is8N1WithoutFlowControl() const
    {
        return wordLength == 8 && stopBits == 0 && parity == 0 && flowControl == NoFlowControl;
    }
};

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
    EmulatedLineSettings LineSettings() const;

    // Bytes for the host, readable from the given moment on.
    void SendToHost(const void* data, size_t length, Clock::time_point when = Clock::now());
    size_t PendingForHost() const;
    std::vector<uint8_t> HostWrites() const;
    void ClearHostWrites();

protected:
    // Runs on the writing thread, outside the device's lock, with the line
    // settings the bytes were sent with.
    virtual void OnHostWrite(const uint8_t* data, size_t length, uint32_t baudRate,
                             const EmulatedLineSettings& line);
    virtual void OnPurge();

private:
    friend class EmulatedFtdiDriver;

    FtDeviceListNode ListingRecord() const;
    FtStatus Open(FtHandle handle);
    void SetAttached(bool fAttached);
    FtStatus SetBaudRate(uint32_t baudRate);
    void ApplySettings(std::optional<uint32_t> readTimeoutMs, std::optional<uint8_t> latencyMs);
    void SetTransferSizes(uint32_t receiveSize, uint32_t transmitSize);
    void SetWriteTimeout(uint32_t writeTimeoutMs);
    void SetFlowControl(uint16_t flowControl);
    void SetLineFormat(uint8_t wordLength, uint8_t stopBits, uint8_t parity);
    int32_t ComPortNumber() const;
    FtStatus Read(void* buffer, uint32_t length, uint32_t* pBytesRead);
    FtStatus Write(const void* buffer, uint32_t length, uint32_t* pBytesWritten);
    FtStatus Purge(uint32_t mask);
    // Leaves a handle of an earlier attachment alone.
    void Close(FtHandle handle);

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
    EmulatedLineSettings m_line;
    // When the chip's transmit buffer will have sent its last byte.
    Clock::time_point m_txFreeAt;
    int32_t m_comPortNumber = -1;
    size_t m_maxWriteChunk = 0;
    size_t m_writeBudget = SIZE_MAX;
    std::deque<TimedByte> m_toHost;
    std::vector<uint8_t> m_fromHost;
};

} // namespace ORV
