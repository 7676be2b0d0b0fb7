#pragma once

#include "BulkTransfer.h"
#include "FtdiDriver.h"
#include "ReceiveBuffer.h"
#include "TransferDeadline.h"

#include <chrono>
#include <vector>

namespace ORV {

// Reads serial data from an FTDI bridge's IN endpoint: returns once the
// requested count has arrived or the read time-out after the call began has
// passed, with what has arrived; payload beyond the count waits for the next read.
class BulkReader
{
public:
    explicit BulkReader(BulkTransfer transfer, SteadyNow now = SteadyClock::now);

    void SetPacketSize(size_t packetSize);
    void SetTransferSize(size_t transferSize);
    void SetTimeout(std::chrono::milliseconds timeout);

    FtStatus Read(uint8_t* pBuffer, size_t length, size_t* pBytesRead);
    void Clear();

private:
    void ResizeChunk();

    BulkTransfer m_transfer;
    SteadyNow m_now;
    size_t m_packetSize = 64;
    size_t m_transferSize = 4096;
    std::chrono::milliseconds m_timeout{25};
    std::vector<uint8_t> m_chunk;
    ReceiveBuffer m_leftover;
};

} // namespace ORV
