/*
 * Serves each read first from payload left over by earlier transfers. It then runs bulk transfers
 * of whole packets into one chunk buffer and strips each packet's modem status. It copies what the
 * caller asked for and keeps the rest for the next Read. The packet size and transfer size
 * together set the chunk size, so both setters resize it.
 */
#include "BulkReader.h"

#include "ModemStatusFilter.h"

#include <algorithm>
#include <cstring>

namespace ORV {

BulkReader::BulkReader(BulkTransfer transfer, SteadyNow now)
    : m_transfer(std::move(transfer))
    , m_now(std::move(now))
{
    ResizeChunk();
}

void BulkReader::SetPacketSize(size_t packetSize)
{
    // A packet no larger than its status bytes carries no payload, and zero would divide by zero
    // in ResizeChunk, so such sizes keep the current one.
    if (packetSize <= ModemStatusFilter::StatusSize)
        return;
    m_packetSize = packetSize;
    ResizeChunk();
}

void BulkReader::SetTransferSize(size_t transferSize)
{
    m_transferSize = transferSize;
    ResizeChunk();
}

void BulkReader::SetTimeout(std::chrono::milliseconds timeout)
{
    m_timeout = timeout;
}

void BulkReader::ResizeChunk()
{
    // A whole number of packets: a packet that does not fit would overflow the
    // transfer, and every transfer then starts on a packet boundary.
    const size_t packets = std::max<size_t>(1, (m_transferSize + m_packetSize - 1) / m_packetSize);
    // For example, 4096 bytes of 64-byte packets gives 64 packets. A size of 100 rounds up to 2
    // packets (128 bytes), and 0 still gives one packet.
    m_chunk.resize(packets * m_packetSize);
}

FtStatus BulkReader::Read(uint8_t* pBuffer, size_t length, size_t* pBytesRead)
{
    size_t bytesRead = m_leftover.Take(pBuffer, length);
    *pBytesRead = bytesRead;
    if (bytesRead == length)
        return FtOk;

    const TransferDeadline deadline(m_now(), m_timeout);
    // At least one attempt, even with a zero time-out or a late start.
    do {
        // A transfer must never get a time-out of 0, so a spent deadline still allows 1 ms.
        const unsigned timeoutMs = std::max(1u, deadline.RemainingMs(m_now()));
        size_t transferred = 0;
        const TransferResult result = m_transfer(m_chunk.data(), m_chunk.size(), timeoutMs, &transferred);
        transferred = std::min(transferred, m_chunk.size());

        // The payload ends up packed at the front of the chunk, which is why both the copy and the
        // leftover start from its beginning.
        const size_t payload = ModemStatusFilter::StripInPlace(m_chunk.data(), transferred, m_packetSize);
        const size_t taken = std::min(payload, length - bytesRead);
        std::memcpy(pBuffer + bytesRead, m_chunk.data(), taken);
        bytesRead += taken;
        m_leftover.Put(m_chunk.data() + taken, payload - taken);
        *pBytesRead = bytesRead;

        // The count is published before the status checks, so the caller keeps what arrived even
        // when the device failed or left.
        if (result == TransferResult::Gone)
            return FtDeviceNotFound;
        if (result == TransferResult::Failed)
            return FtIoError;
        if (result == TransferResult::TimedOut)
            break;
    } while (bytesRead < length && deadline.RemainingMs(m_now()) > 0);
    return FtOk;
}

void BulkReader::Clear()
{
    m_leftover.Clear();
}

} // namespace ORV
