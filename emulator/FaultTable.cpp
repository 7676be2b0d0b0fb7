/*
 * Holds one fault slot and one failure counter per operation behind a mutex: Fail arms a slot,
 * Take consumes it call by call, and Clear disarms every slot.
 */
#include "FaultTable.h"

namespace ORV {

void FaultTable::Fail(FtOperation operation, FtStatus status, int times, int after)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Re-arming replaces the slot and its counts, but the Failed count keeps adding up.
    m_faults[static_cast<size_t>(operation)] = Fault{status, times, after};
}

void FaultTable::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.fill(Fault{});
    m_failed.fill(0);
}

FtStatus FaultTable::Take(FtOperation operation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Fault& fault = m_faults[static_cast<size_t>(operation)];
    // A remaining count of 0 means disarmed; Forever (-1) is never decremented. Example: Fail(op,
    // s, 2, 1) answers FtOk, then s twice, then FtOk.
    if (fault.remaining == 0) {
        return FtOk;
    }
    if (fault.before > 0) {
        --fault.before;
        return FtOk;
    }
    if (fault.remaining > 0) {
        --fault.remaining;
    }
    ++m_failed[static_cast<size_t>(operation)];
    return fault.status;
}

int FaultTable::Failed(FtOperation operation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed[static_cast<size_t>(operation)];
}

} // namespace ORV
