/*
 * Tests BulkReader against FakeBulkIn, a scripted IN endpoint that also drives a fake clock, so
 * elapsed times are exact. Each test queues Steps, and every transfer the reader makes is logged
 * as a Request and moves the clock on by the step's time, capped at that transfer's time-out. Once
 * the script runs out, the fake answers with a status-only packet per latency period, or times out
 * when the latency exceeds the time-out. The fixture sets 8-byte packets, 64-byte transfers and a
 * 25 ms time-out.
 */
#include "BulkReader.h"
#include "FtdiPackets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

using namespace ORV;
using namespace std::chrono_literals;

namespace {

// The IN endpoint of a bridge on a fake clock: plays scripted transfers, then
// behaves like an idle line that sends a status-only packet every latency period.
class FakeBulkIn
{
public:
    struct Step
    {
        std::vector<uint8_t> raw;
        TransferResult result = TransferResult::Completed;
        SteadyClock::duration elapsed = 1ms;
    };
    struct Request
    {
        size_t size;
        unsigned timeoutMs;
    };

    std::deque<Step> steps;
    std::vector<Request> requests;
    // The clock starts at its epoch, so Elapsed is simply now.
    SteadyClock::time_point now{};
    SteadyClock::duration latency = 16ms;

    BulkTransfer Transfer()
    {
        return [this](uint8_t* pData, size_t size, unsigned timeoutMs, size_t* pTransferred) {
            requests.push_back({size, timeoutMs});
            const SteadyClock::duration timeout = std::chrono::milliseconds(timeoutMs);
            Step step;
            if (!steps.empty()) {
                step = steps.front();
                steps.pop_front();
            } else if (latency <= timeout) {
                step = {FtdiPackets::Packet(""), TransferResult::Completed, latency};
            } else {
                step = {{}, TransferResult::TimedOut, timeout};
            }
            // A transfer never outlasts its time-out.
            now += std::min(step.elapsed, timeout);
            // Scripted bytes beyond the requested size are dropped, never kept for a later
            // transfer.
            const size_t count = std::min(size, step.raw.size());
            std::copy_n(step.raw.begin(), count, pData);
            *pTransferred = count;
            return step.result;
        };
    }

    SteadyNow Now()
    {
        return [this] { return now; };
    }
};

class BulkReaderTest : public testing::Test
{
protected:
    // device is declared before reader, so it exists before the reader takes its lambdas.
    BulkReaderTest()
        : reader(device.Transfer(), device.Now())
    {
        reader.SetPacketSize(8);
        reader.SetTransferSize(64);
        reader.SetTimeout(25ms);
    }

    std::string Read(size_t length, FtStatus expectedStatus = FtOk)
    {
        std::string out(length, '\0');
        // The odd start value makes a Read that never sets bytesRead fail the EXPECT_LE below.
        size_t bytesRead = 12345;
        EXPECT_EQ(reader.Read(reinterpret_cast<uint8_t*>(out.data()), length, &bytesRead), expectedStatus);
        EXPECT_LE(bytesRead, length);
        out.resize(std::min(bytesRead, length));
        return out;
    }

    SteadyClock::duration Elapsed() const
    {
        return device.now - SteadyClock::time_point{};
    }

    FakeBulkIn device;
    BulkReader reader;
};

TEST_F(BulkReaderTest, ReturnsOnceTheCountHasArrived)
{
    device.steps.push_back({FtdiPackets::Packet("hello"), TransferResult::Completed, 2ms});
    EXPECT_EQ(Read(5), "hello");
    EXPECT_EQ(device.requests.size(), 1u);
    EXPECT_EQ(Elapsed(), 2ms);
}

TEST_F(BulkReaderTest, GathersPayloadOverTransfersAndStatusOnlyPackets)
{
    device.steps.push_back({FtdiPackets::Packet("ABC"), TransferResult::Completed, 3ms});
    device.steps.push_back({FtdiPackets::Packet(""), TransferResult::Completed, 3ms});
    device.steps.push_back({FtdiPackets::Packets("DEFGHIJ", 8), TransferResult::Completed, 3ms});
    EXPECT_EQ(Read(10), "ABCDEFGHIJ");
    EXPECT_EQ(device.requests.size(), 3u);
}

TEST_F(BulkReaderTest, KeepsPayloadBeyondTheCountForTheNextRead)
{
    device.steps.push_back({FtdiPackets::Packets("ABCDEFGHIJ", 8)});
    EXPECT_EQ(Read(4), "ABCD");
    // One transfer brought ten bytes; reads of 4 and 3 leave "HIJ" kept, so the next read of 5
    // needs a second transfer for only "KL".
    EXPECT_EQ(Read(3), "EFG");
    EXPECT_EQ(device.requests.size(), 1u);

    device.steps.push_back({FtdiPackets::Packet("KL")});
    EXPECT_EQ(Read(5), "HIJKL");
    EXPECT_EQ(device.requests.size(), 2u);
}

TEST_F(BulkReaderTest, IdleLineReturnsNothingWhenTheTimeoutHasPassed)
{
    EXPECT_EQ(Read(10), "");
    // Trace: the first transfer waits 25 ms and gets a status packet at 16 ms; the second waits
    // the remaining 9 ms and times out at 25 ms.
    EXPECT_EQ(Elapsed(), 25ms);
    // Each transfer waits only for the time left until the call's deadline.
    ASSERT_EQ(device.requests.size(), 2u);
    EXPECT_EQ(device.requests[0].timeoutMs, 25u);
    EXPECT_EQ(device.requests[1].timeoutMs, 9u);
}

TEST_F(BulkReaderTest, ReturnsWhatArrivedWhenTheTimeoutPasses)
{
    device.steps.push_back({FtdiPackets::Packet("AB"), TransferResult::Completed, 5ms});
    // Trace: "AB" arrives at 5 ms, a status packet at 21 ms, and the last 4 ms time out.
    EXPECT_EQ(Read(10), "AB");
    EXPECT_EQ(Elapsed(), 25ms);
}

TEST_F(BulkReaderTest, KeepsTheBytesOfATransferThatTimedOut)
{
    device.steps.push_back({FtdiPackets::Packets("XYZUVWQ", 8), TransferResult::TimedOut, 25ms});
    EXPECT_EQ(Read(3), "XYZ");
    EXPECT_EQ(Read(4), "UVWQ");
    EXPECT_EQ(device.requests.size(), 1u);
}

TEST_F(BulkReaderTest, FailedTransferIsAnIoError)
{
    device.steps.push_back({FtdiPackets::Packet("AB"), TransferResult::Completed, 1ms});
    device.steps.push_back({{}, TransferResult::Failed, 1ms});
    // Payload gathered before the failure is still returned along with the error.
    EXPECT_EQ(Read(10, FtIoError), "AB");
}

TEST_F(BulkReaderTest, TransferOfADeviceThatLeftSaysItIsGone)
{
    device.steps.push_back({FtdiPackets::Packet("AB"), TransferResult::Completed, 1ms});
    device.steps.push_back({{}, TransferResult::Gone, 1ms});
    EXPECT_EQ(Read(10, FtDeviceNotFound), "AB");
}

TEST_F(BulkReaderTest, NeverPassesAZeroTimeoutToATransfer)
{
    // Trace: after 24.6 ms only 0.4 ms remain, still requested as 1 ms; "B" lands at 24.7 ms, and
    // the third 1 ms transfer times out, ending past 25 ms.
    device.steps.push_back({FtdiPackets::Packet("A"), TransferResult::Completed, std::chrono::microseconds(24600)});
    device.steps.push_back({FtdiPackets::Packet("B"), TransferResult::Completed, std::chrono::microseconds(100)});
    EXPECT_EQ(Read(10), "AB");
    ASSERT_EQ(device.requests.size(), 3u);
    EXPECT_EQ(device.requests[1].timeoutMs, 1u);
    EXPECT_EQ(device.requests[2].timeoutMs, 1u);
    EXPECT_GE(Elapsed(), 25ms);
}

TEST_F(BulkReaderTest, ZeroTimeoutStillMakesOneAttempt)
{
    reader.SetTimeout(0ms);
    device.steps.push_back({FtdiPackets::Packet("AB"), TransferResult::Completed, 1ms});
    EXPECT_EQ(Read(10), "AB");
    ASSERT_EQ(device.requests.size(), 1u);
    // Even with no time left, the single attempt is given 1 ms.
    EXPECT_EQ(device.requests[0].timeoutMs, 1u);
}

TEST_F(BulkReaderTest, ClearDropsTheKeptPayload)
{
    device.steps.push_back({FtdiPackets::Packets("ABCDEFGH", 8)});
    EXPECT_EQ(Read(2), "AB");
    reader.Clear();
    device.steps.push_back({FtdiPackets::Packet("XY")});
    EXPECT_EQ(Read(2), "XY");
}

TEST_F(BulkReaderTest, EmptyReadMakesNoTransfer)
{
    EXPECT_EQ(Read(0), "");
    EXPECT_TRUE(device.requests.empty());
}

TEST_F(BulkReaderTest, TransfersAreWholePackets)
{
    struct Case
    {
        size_t packetSize;
        size_t transferSize;
        size_t requested;
    };
    // Per case: transfer sizes that are whole packets pass through; 64 under a 512 packet rises to
    // 512, 100 rises to 128, and 0 becomes one 64-byte packet.
    const Case cases[] = {{64, 4096, 4096}, {512, 4096, 4096}, {512, 64, 512}, {64, 100, 128}, {64, 0, 64}};
    for (const Case& c : cases) {
        device.requests.clear();
        reader.SetPacketSize(c.packetSize);
        reader.SetTransferSize(c.transferSize);
        device.steps.push_back({FtdiPackets::Packet("A")});
        EXPECT_EQ(Read(1), "A");
        ASSERT_EQ(device.requests.size(), 1u);
        EXPECT_EQ(device.requests[0].size, c.requested) << c.packetSize << "/" << c.transferSize;
    }
}

} // namespace
