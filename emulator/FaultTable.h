#pragma once

#include "FtOperation.h"

#include <FtdiDriver.h>

#include <array>
#include <mutex>

namespace ORV {

// Failures injected into driver operations: each armed operation lets the
// given number of calls go ahead, then answers with its status for the given
// number of calls (or forever), then recovers.
class FaultTable
{
public:
    static constexpr int Forever = -1;

    void Fail(FtOperation operation, FtStatus status, int times = Forever, int after = 0);
    // Disarms every operation and forgets what was failed.
    void Clear();
    // FtOk when the call may go ahead, otherwise the injected status.
    FtStatus Take(FtOperation operation);
    // How many calls of the operation were answered with a failure.
    int Failed(FtOperation operation);

private:
    struct Fault
    {
        FtStatus status = FtOk;
        int remaining = 0;
        int before = 0;
    };

    std::mutex m_mutex;
    std::array<Fault, FtOperationCount> m_faults{};
    std::array<int, FtOperationCount> m_failed{};
};

} // namespace ORV
