/*
 * Checks TransferDeadline, which fixes an end time from a start and a time-out and reports the
 * whole milliseconds left at a given moment.
 */
#include "TransferDeadline.h"

#include <gtest/gtest.h>

using namespace ORV;
using namespace std::chrono_literals;

namespace {

TEST(TransferDeadlineTest, RemainingRoundsUpAndEndsAtZero)
{
    const SteadyClock::time_point start{};
    const TransferDeadline deadline(start, 25ms);
    struct Case
    {
        SteadyClock::duration elapsed;
        unsigned remainingMs;
    };
    // 24001 us elapsed leaves 999 us, which rounds up to 1 ms, so a deadline that has not passed
    // never reports 0. At or past the end it reports 0 and does not wrap.
    const Case cases[] = {
        {0ms, 25},
        {10ms, 15},
        {std::chrono::microseconds(24001), 1},
        {std::chrono::microseconds(24999), 1},
        {25ms, 0},
        {40ms, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deadline.RemainingMs(start + c.elapsed), c.remainingMs)
            << std::chrono::duration_cast<std::chrono::microseconds>(c.elapsed).count() << " us";
    }
}

TEST(TransferDeadlineTest, ZeroTimeoutHasPassedAtOnce)
{
    const SteadyClock::time_point start{};
    // A zero time-out reports 0 even at the start itself.
    EXPECT_EQ(TransferDeadline(start, 0ms).RemainingMs(start), 0u);
}

} // namespace
