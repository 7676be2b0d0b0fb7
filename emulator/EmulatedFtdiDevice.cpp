/*
 * Emulates one FTDI chip for the driver's host-side calls. Its device side queues bytes for the
 * host, each with the time it becomes readable, and records all the host writes. One mutex guards
 * all state, and the condition variable m_arrived wakes a blocked Read when bytes are queued or
 * the attachment changes. Read hands over only bytes whose time has come, and Write paces the
 * host's bytes through the transmit buffer at the baud rate, so both calls take time as on a line.
 * Tests can detach the chip, cap or ration writes, override listing fields, and react through
 * OnHostWrite and OnPurge, which run outside the lock.
 */
#include "EmulatedFtdiDevice.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace ORV {

namespace {
// An FT232R buffers this much on its way to the line.
constexpr size_t TransmitBufferSize = 256;
// The line time of one byte: at 9600 baud a byte takes 10/9600 s, about 1.04 ms.
constexpr uint32_t BitsPerByte = 10;
} // namespace

EmulatedFtdiDevice::EmulatedFtdiDevice(std::string szSerialNumber, std::string szDescription)
    : m_serialNumber(std::move(szSerialNumber))
    , m_description(std::move(szDescription))
{
}

std::string EmulatedFtdiDevice::SerialNumber() const
{
    return m_serialNumber;
}

std::string EmulatedFtdiDevice::Description() const
{
    return m_description;
}

void EmulatedFtdiDevice::SetListingFlags(uint32_t flags)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listingFlags = flags;
}

void EmulatedFtdiDevice::SetListingHandle(FtHandle handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listingHandle = handle;
}

FaultTable& EmulatedFtdiDevice::Faults()
{
    return m_faults;
}

void EmulatedFtdiDevice::SetMaxWriteChunk(size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_maxWriteChunk = bytes;
}

void EmulatedFtdiDevice::SetWriteBudget(size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writeBudget = bytes;
}

void EmulatedFtdiDevice::SetComPortNumber(int32_t number)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_comPortNumber = number;
}

bool EmulatedFtdiDevice::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handle != nullptr;
}

bool EmulatedFtdiDevice::IsAttached() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_attached;
}

uint32_t EmulatedFtdiDevice::BaudRate() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_baudRate;
}

uint8_t EmulatedFtdiDevice::Latency() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_latencyMs;
}

uint32_t EmulatedFtdiDevice::ReadTimeoutMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_line.readTimeoutMs;
}

EmulatedLineSettings EmulatedFtdiDevice::LineSettings() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_line;
}

void EmulatedFtdiDevice::SendToHost(const void* data, size_t length, Clock::time_point when)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = 0; i < length; ++i) {
            // All bytes of one call share the same time, so a message becomes readable all at
            // once.
            m_toHost.push_back(TimedByte{when, bytes[i]});
        }
    }
    // Notifying after unlocking lets a woken Read take the mutex at once.
    m_arrived.notify_all();
}

size_t EmulatedFtdiDevice::PendingForHost() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_toHost.size();
}

std::vector<uint8_t> EmulatedFtdiDevice::HostWrites() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fromHost;
}

void EmulatedFtdiDevice::ClearHostWrites()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fromHost.clear();
}

void EmulatedFtdiDevice::OnHostWrite(const uint8_t*, size_t, uint32_t, const EmulatedLineSettings&)
{
}

void EmulatedFtdiDevice::OnPurge()
{
}

FtDeviceListNode EmulatedFtdiDevice::ListingRecord() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FtDeviceListNode node;
    // Without an override, the flag and handle follow the live state: set only while a handle is
    // held.
    node.flags = m_listingFlags.value_or(m_handle != nullptr ? FtFlagOpened : 0);
    node.handle = m_listingHandle.value_or(m_handle);
    std::strncpy(node.serialNumber, m_serialNumber.c_str(), sizeof(node.serialNumber) - 1);
    std::strncpy(node.description, m_description.c_str(), sizeof(node.description) - 1);
    return node;
}

FtStatus EmulatedFtdiDevice::Open(FtHandle handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_attached) {
        return FtDeviceNotFound;
    }
    if (m_handle != nullptr) {
        // A second open is refused while a handle is held.
        return FtDeviceNotOpened;
    }
    m_handle = handle;
    // Opening drops bytes left for the host and resets transfer sizes and time-outs to the
    // EmulatedLineSettings defaults. Baud rate, flow control, line format and latency keep their
    // last values.
    m_toHost.clear();
    const EmulatedLineSettings handleDefaults;
    m_line.receiveSize = handleDefaults.receiveSize;
    m_line.transmitSize = handleDefaults.transmitSize;
    m_line.readTimeoutMs = handleDefaults.readTimeoutMs;
    m_line.writeTimeoutMs = handleDefaults.writeTimeoutMs;
    return FtOk;
}

void EmulatedFtdiDevice::SetAttached(bool fAttached)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A chip plugged in starts closed, whatever the host still holds of
        // its last attachment.
        if (fAttached && !m_attached) {
            m_handle = nullptr;
        }
        // Detaching keeps the handle, so calls fail with FtDeviceNotFound until the chip is
        // attached again or the handle is closed.
        m_attached = fAttached;
    }
    m_arrived.notify_all();
}

FtStatus EmulatedFtdiDevice::SetBaudRate(uint32_t baudRate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_attached) {
        return FtDeviceNotFound;
    }
    // A rate of 0 is refused and the last rate stays; a rate can be set while the chip is closed.
    if (baudRate == 0) {
        return FtInvalidBaudRate;
    }
    m_baudRate = baudRate;
    return FtOk;
}

void EmulatedFtdiDevice::ApplySettings(std::optional<uint32_t> readTimeoutMs, std::optional<uint8_t> latencyMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (readTimeoutMs) {
        m_line.readTimeoutMs = *readTimeoutMs;
    }
    if (latencyMs) {
        m_latencyMs = *latencyMs;
    }
}

void EmulatedFtdiDevice::SetTransferSizes(uint32_t receiveSize, uint32_t transmitSize)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_line.receiveSize = receiveSize;
    m_line.transmitSize = transmitSize;
}

void EmulatedFtdiDevice::SetWriteTimeout(uint32_t writeTimeoutMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_line.writeTimeoutMs = writeTimeoutMs;
}

void EmulatedFtdiDevice::SetFlowControl(uint16_t flowControl)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_line.flowControl = flowControl;
}

void EmulatedFtdiDevice::SetLineFormat(uint8_t wordLength, uint8_t stopBits, uint8_t parity)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_line.wordLength = wordLength;
    m_line.stopBits = stopBits;
    m_line.parity = parity;
}

int32_t EmulatedFtdiDevice::ComPortNumber() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_comPortNumber;
}

FtStatus EmulatedFtdiDevice::Read(void* buffer, uint32_t length, uint32_t* pBytesRead)
{
    auto* out = static_cast<uint8_t*>(buffer);
    std::unique_lock<std::mutex> lock(m_mutex);
    // The time-out runs from the call, not from the last byte, so a slow trickle still ends at the
    // deadline.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_line.readTimeoutMs);
    uint32_t got = 0;
    for (;;) {
        // A detach during a read reports FtDeviceNotFound together with the bytes already copied.
        if (!m_attached) {
            *pBytesRead = got;
            return FtDeviceNotFound;
        }
        const Clock::time_point now = Clock::now();
        // A byte queued for a later time holds back all bytes behind it.
        while (got < length && !m_toHost.empty() && m_toHost.front().when <= now) {
            out[got++] = m_toHost.front().value;
            m_toHost.pop_front();
        }
        // The read returns FtOk on a full buffer or at the deadline, possibly with 0 bytes.
        if (got >= length || now >= deadline) {
            break;
        }
        Clock::time_point wake = deadline;
        if (!m_toHost.empty()) {
            // Waking at the next byte's time delivers it without a notify; a spurious wake only
            // loops.
            wake = std::min(wake, m_toHost.front().when);
        }
        m_arrived.wait_until(lock, wake);
    }
    *pBytesRead = got;
    return FtOk;
}

FtStatus EmulatedFtdiDevice::Write(const void* buffer, uint32_t length, uint32_t* pBytesWritten)
{
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t taken = length;
    uint32_t baudRate = 0;
    EmulatedLineSettings line;
    Clock::time_point returnAt;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_attached) {
            *pBytesWritten = 0;
            return FtDeviceNotFound;
        }
        if (m_maxWriteChunk != 0) {
            taken = static_cast<uint32_t>(std::min<size_t>(taken, m_maxWriteChunk));
        }
        // A budget of SIZE_MAX means no limit. Any other value is spent by each write, and once it
        // reaches 0 every write takes nothing.
        taken = static_cast<uint32_t>(std::min<size_t>(taken, m_writeBudget));
        if (m_writeBudget != SIZE_MAX) {
            m_writeBudget -= taken;
        }
        // The chip takes what fits in its buffer at once, then the line's pace
        // until the write time-out; the rest stays with the caller.
        const Clock::time_point now = Clock::now();
        const Clock::duration timeout = std::chrono::milliseconds(m_line.writeTimeoutMs);
        const Clock::duration byteTime = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(BitsPerByte) / double(m_baudRate)));
        const Clock::time_point lineFrom = std::max(now, m_txFreeAt);
        // The backlog is the bytes still waiting for the line, at most a full buffer: with the
        // line busy for another 50 byte-times, the backlog is 50 and the room is 206.
        const size_t backlog = std::min<size_t>((lineFrom - now) / byteTime, TransmitBufferSize);
        const size_t room = TransmitBufferSize - backlog;
        // On an idle line at 9600 baud with a 1000 ms write time-out, this is 256 + 960 = 1216
        // bytes.
        const size_t paced = room + static_cast<size_t>(timeout / byteTime);
        // A write cut to nothing by the chunk or budget limits also counts as timed out.
        const bool fTimedOut = taken > paced || (taken == 0 && length != 0);
        taken = static_cast<uint32_t>(std::min<size_t>(taken, paced));
        // The line stays busy after the call returns, until the last byte taken is sent, and the
        // next write sees that as backlog.
        m_txFreeAt = lineFrom + byteTime * static_cast<int64_t>(taken);
        const auto beyondRoom = static_cast<int64_t>(taken > room ? taken - room : 0);
        // 300 bytes into an empty buffer at 9600 baud return after the 44 bytes past the room,
        // about 45.8 ms. A timed-out write returns after the full write time-out.
        returnAt = fTimedOut ? now + timeout : now + byteTime * beyondRoom;
        m_fromHost.insert(m_fromHost.end(), bytes, bytes + taken);
        baudRate = m_baudRate;
        line = m_line;
    }
    *pBytesWritten = taken;
    if (taken != 0) {
        // The hook runs outside the lock with copies of the rate and settings, so it can call back
        // into the device.
        OnHostWrite(bytes, taken, baudRate, line);
    }
    // FtOk is returned even after a time-out; the short count in pBytesWritten is what tells the
    // caller.
    std::this_thread::sleep_until(returnAt);
    return FtOk;
}

FtStatus EmulatedFtdiDevice::Purge(uint32_t mask)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_attached) {
            return FtDeviceNotFound;
        }
        if (mask & FtPurgeTx) {
            // Purging transmit forgets the bytes waiting for the line, so the next write finds the
            // buffer empty.
            m_txFreeAt = Clock::now();
        }
        if (mask & FtPurgeRx) {
            const Clock::time_point now = Clock::now();
            // Only bytes already due are dropped; bytes queued for a later time still arrive.
            while (!m_toHost.empty() && m_toHost.front().when <= now) {
                m_toHost.pop_front();
            }
        }
    }
    OnPurge();
    return FtOk;
}

void EmulatedFtdiDevice::Close(FtHandle handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A close with a stale or foreign handle leaves the current open untouched.
    if (m_handle == handle) {
        m_handle = nullptr;
    }
}

} // namespace ORV
