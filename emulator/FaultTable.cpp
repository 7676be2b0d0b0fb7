#include "FaultTable.h"

namespace ORV {

void FaultTable::Fail(FtOperation operation, FtStatus status, int times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults[static_cast<size_t>(operation)] = Fault{status, times};
}

void FaultTable::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.fill(Fault{});
}

FtStatus FaultTable::Take(FtOperation operation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Fault& fault = m_faults[static_cast<size_t>(operation)];
    if (fault.remaining == 0) {
        return FtOk;
    }
    if (fault.remaining > 0) {
        --fault.remaining;
    }
    return fault.status;
}

} // namespace ORV
