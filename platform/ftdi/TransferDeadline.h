#pragma once

#include <chrono>
#include <functional>

namespace ORV {

using SteadyClock = std::chrono::steady_clock;
using SteadyNow = std::function<SteadyClock::time_point()>;

// The moment a read or write call has to return by, counted from its start.
class TransferDeadline
{
public:
    TransferDeadline(SteadyClock::time_point start, std::chrono::milliseconds timeout);

    // Whole milliseconds left, rounded up so a wait never ends early; 0 once passed.
    unsigned RemainingMs(SteadyClock::time_point now) const;

private:
    SteadyClock::time_point m_end;
};

} // namespace ORV
