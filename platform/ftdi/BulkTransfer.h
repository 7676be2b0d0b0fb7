#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ORV {

// Gone: the device itself has left the bus, not just this transfer.
enum class TransferResult { Completed, TimedOut, Failed, Gone };

// One synchronous bulk transfer of up to size bytes that gives up after
// timeoutMs (never 0); pTransferred tells how many bytes moved, also when it
// timed out or failed.
using BulkTransfer =
    std::function<TransferResult(uint8_t* pData, size_t size, unsigned timeoutMs, size_t* pTransferred)>;

} // namespace ORV
