#pragma once

#include "BulkTransfer.h"
#include "FtdiDriver.h"
#include "TransferDeadline.h"

#include <chrono>

namespace ORV {

// Writes to an FTDI bridge's OUT endpoint in transfers of the transmit size
// until all is sent or the write time-out passes, and tells how much went out.
class BulkWriter
{
public:
    explicit BulkWriter(BulkTransfer transfer, SteadyNow now = SteadyClock::now);

    void SetTransferSize(size_t transferSize);
    void SetTimeout(std::chrono::milliseconds timeout);

    FtStatus Write(const uint8_t* pData, size_t length, size_t* pBytesWritten);

private:
    BulkTransfer m_transfer;
    SteadyNow m_now;
    size_t m_transferSize = 4096;
    std::chrono::milliseconds m_timeout{25};
};

} // namespace ORV
