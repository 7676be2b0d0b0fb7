/*
 * Checks BulkWriter against a fake OUT endpoint whose clock moves only when a transfer runs, so
 * time-outs and deadlines come out exact. The fixture hands the fake's transfer and clock
 * callbacks to the writer and sets 4096-byte transfers with a 25 ms time-out. Each test makes one
 * Write, then compares what the fake received, the sizes and time-outs it was asked for, and the
 * count and status Write gave back.
 */
#include "BulkWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace ORV;
using namespace std::chrono_literals;

namespace {

// The OUT endpoint of a bridge on a fake clock: takes chunkTime per transfer,
// or times out when that is longer than the transfer's time-out.
class FakeBulkOut
{
public:
    struct Request
    {
        size_t size;
        unsigned timeoutMs;
    };

    std::string received;
    std::vector<Request> requests;
    SteadyClock::time_point now{};
    SteadyClock::duration chunkTime = 1ms;
    // Bytes the device still takes before it stops taking any.
    size_t capacity = SIZE_MAX;
    TransferResult whenFull = TransferResult::TimedOut;

    BulkTransfer Transfer()
    {
        return [this](uint8_t* pData, size_t size, unsigned timeoutMs, size_t* pTransferred) {
            requests.push_back({size, timeoutMs});
            const SteadyClock::duration timeout = std::chrono::milliseconds(timeoutMs);
            // A transfer slower than its time-out moves the clock by the time-out alone and takes
            // no bytes, as a real timed-out transfer would.
            const bool fTooSlow = chunkTime > timeout;
            now += std::min(chunkTime, timeout);
            // Capacity caps what is taken. It is lowered on each transfer, so a later transfer
            // takes only what remains. SIZE_MAX never runs out in these tests, and accepted never
            // exceeds capacity, so the subtraction cannot wrap.
            const size_t accepted = fTooSlow ? 0 : std::min(size, capacity);
            received.append(reinterpret_cast<const char*>(pData), accepted);
            capacity -= accepted;
            *pTransferred = accepted;
            if (fTooSlow)
                return TransferResult::TimedOut;
            // A transfer that takes only part of its bytes ends with whenFull, which is TimedOut
            // unless a test changes it.
            return accepted < size ? whenFull : TransferResult::Completed;
        };
    }

    SteadyNow Now()
    {
        return [this] { return now; };
    }
};

class BulkWriterTest : public testing::Test
{
protected:
    BulkWriterTest()
        : writer(device.Transfer(), device.Now())
    {
        writer.SetTransferSize(4096);
        writer.SetTimeout(25ms);
    }

    size_t Write(const std::string& data, FtStatus expectedStatus = FtOk)
    {
        // Starts at a value Write must overwrite, so a path that leaves the count unset fails the
        // check.
        size_t written = 12345;
        EXPECT_EQ(writer.Write(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &written),
                  expectedStatus);
        return written;
    }

    static std::string Pattern(size_t length)
    {
        std::string data(length, '\0');
        // Each byte depends on its position modulo 26, so a chunk sent twice or out of order
        // changes the received text.
        for (size_t i = 0; i < length; ++i)
            data[i] = static_cast<char>('a' + i % 26);
        return data;
    }

    FakeBulkOut device;
    BulkWriter writer;
};

TEST_F(BulkWriterTest, SendsInTransfersOfTheTransmitSize)
{
    const std::string data = Pattern(10000);
    EXPECT_EQ(Write(data), data.size());
    EXPECT_EQ(device.received, data);
    ASSERT_EQ(device.requests.size(), 3u);
    EXPECT_EQ(device.requests[0].size, 4096u);
    EXPECT_EQ(device.requests[1].size, 4096u);
    // 10000 - 2 * 4096 = 1808 bytes are left for the last transfer.
    EXPECT_EQ(device.requests[2].size, 1808u);
}

TEST_F(BulkWriterTest, TimeoutReportsThePartialCount)
{
    // The first 4096 bytes complete; the second transfer takes 904 and times out. Write still
    // returns FtOk with 5000.
    device.capacity = 5000;
    const std::string data = Pattern(10000);
    EXPECT_EQ(Write(data), 5000u);
    EXPECT_EQ(device.received, data.substr(0, 5000));
}

TEST_F(BulkWriterTest, StalledDeviceTakesNothing)
{
    device.capacity = 0;
    EXPECT_EQ(Write("hello"), 0u);
    // A transfer that times out with nothing taken ends the Write; it is not retried.
    EXPECT_EQ(device.requests.size(), 1u);
}

TEST_F(BulkWriterTest, FailureKeepsTheCountSent)
{
    for (const auto& [result, status] : {std::pair{TransferResult::Failed, FtIoError},
                                         std::pair{TransferResult::Gone, FtDeviceNotFound}}) {
        // The first transfer takes 4096 bytes and the second takes 4 before ending with the given
        // result, so the count stays 4100 for either error status.
        device.capacity = 4100;
        device.whenFull = result;
        EXPECT_EQ(Write(Pattern(10000), status), 4100u) << "status " << status;
    }
}

TEST_F(BulkWriterTest, StopsAtTheDeadlineOfTheCall)
{
    device.chunkTime = 8ms;
    writer.SetTransferSize(100);
    // Each transfer is given the time left of the one 25 ms call: 25, then 17 after 8 ms, then 9
    // after 16 ms, then 1 after 24 ms. The fourth needs 8 ms, times out with nothing taken, and
    // the call has sent 300 bytes.
    EXPECT_EQ(Write(Pattern(1000)), 300u);
    ASSERT_EQ(device.requests.size(), 4u);
    EXPECT_EQ(device.requests[0].timeoutMs, 25u);
    EXPECT_EQ(device.requests[1].timeoutMs, 17u);
    EXPECT_EQ(device.requests[2].timeoutMs, 9u);
    EXPECT_EQ(device.requests[3].timeoutMs, 1u);
}

TEST_F(BulkWriterTest, EmptyWriteMakesNoTransfer)
{
    // Written is still set to 0, replacing the sentinel, even though no transfer is made.
    EXPECT_EQ(Write(""), 0u);
    EXPECT_TRUE(device.requests.empty());
}

} // namespace
