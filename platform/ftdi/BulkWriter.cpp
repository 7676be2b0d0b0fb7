/*
 * Sends a buffer in pieces of at most the transfer size, each with whatever remains of one
 * deadline set when Write starts. It reports the running total even when a transfer fails or times
 * out.
 */
#include "BulkWriter.h"

#include <algorithm>

namespace ORV {

BulkWriter::BulkWriter(BulkTransfer transfer, SteadyNow now)
    : m_transfer(std::move(transfer))
    , m_now(std::move(now))
{
}

void BulkWriter::SetTransferSize(size_t transferSize)
{
    // A size of zero would send empty pieces and never advance.
    m_transferSize = std::max<size_t>(1, transferSize);
}

void BulkWriter::SetTimeout(std::chrono::milliseconds timeout)
{
    m_timeout = timeout;
}

FtStatus BulkWriter::Write(const uint8_t* pData, size_t length, size_t* pBytesWritten)
{
    size_t bytesWritten = 0;
    *pBytesWritten = 0;
    if (length == 0)
        return FtOk;

    const TransferDeadline deadline(m_now(), m_timeout);
    do {
        // For example, 10000 bytes with a transfer size of 4096 go out as 4096, 4096 and 1808.
        const size_t chunk = std::min(m_transferSize, length - bytesWritten);
        const unsigned timeoutMs = std::max(1u, deadline.RemainingMs(m_now()));
        size_t transferred = 0;
        // libusb takes a mutable pointer in both directions; an OUT transfer only reads it.
        const TransferResult result =
            m_transfer(const_cast<uint8_t*>(pData + bytesWritten), chunk, timeoutMs, &transferred);
        bytesWritten += std::min(transferred, chunk);
        *pBytesWritten = bytesWritten;

        if (result == TransferResult::Gone)
            return FtDeviceNotFound;
        if (result == TransferResult::Failed)
            return FtIoError;
        // A time-out ends the loop but still returns FtOk with the partial count.
        if (result == TransferResult::TimedOut)
            break;
    } while (bytesWritten < length && deadline.RemainingMs(m_now()) > 0);
    return FtOk;
}

} // namespace ORV
