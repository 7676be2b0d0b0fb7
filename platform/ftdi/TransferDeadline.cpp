/*
 * Holds a fixed end time and reports the time left against a now given by the caller.
 */
#include "TransferDeadline.h"

namespace ORV {

TransferDeadline::TransferDeadline(SteadyClock::time_point start, std::chrono::milliseconds timeout)
    : m_end(start + timeout)
{
}

unsigned TransferDeadline::RemainingMs(SteadyClock::time_point now) const
{
    if (now >= m_end)
        return 0;
    // For example, 1.2 ms left gives 2.
    return static_cast<unsigned>(std::chrono::ceil<std::chrono::milliseconds>(m_end - now).count());
}

} // namespace ORV
