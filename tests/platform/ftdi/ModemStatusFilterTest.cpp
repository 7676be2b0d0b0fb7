/*
 * Checks ModemStatusFilter::StripInPlace. It removes the two status bytes at the start of each
 * packetSize-byte packet of a raw read, moves the payload to the front of the buffer, and returns
 * the payload's length. Each case gives the raw bytes, a packet size and the payload expected.
 */
#include "FtdiPackets.h"
#include "ModemStatusFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ORV;

namespace {

struct StripCase
{
    const char* name;
    std::vector<uint8_t> raw;
    size_t packetSize;
    std::string payload;
};

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Lets gtest name a failing case by its name instead of a dump of its bytes.
void PrintTo(const StripCase& c, std::ostream* pStream)
{
    *pStream << c.name;
}

class ModemStatusFilterTest : public testing::TestWithParam<StripCase>
{
};

TEST_P(ModemStatusFilterTest, LeavesOnlyPayload)
{
    const StripCase& c = GetParam();
    std::vector<uint8_t> data = c.raw;
    // Strips a copy of the case's bytes; only the first length bytes are compared.
    const size_t length = ModemStatusFilter::StripInPlace(data.data(), data.size(), c.packetSize);
    EXPECT_EQ(std::string(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length)), c.payload);
}

// With packets of 4, "ABCD" and "EFGH" each lose their first two bytes as status, leaving "CDGH".
// A lone byte after a full packet adds nothing. A packet size of 2 leaves no room for payload.
// 1200 bytes at 512 split into 510, 510 and 180.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModemStatusFilterTest,
    testing::Values(
        StripCase{"Empty", {}, 64, ""},
        StripCase{"StatusOnly", FtdiPackets::Packet(""), 64, ""},
        StripCase{"OneShortPacket", FtdiPackets::Packet("hello"), 64, "hello"},
        StripCase{"ExactlyOneFullPacket", FtdiPackets::Packet("ABCDEF"), 8, "ABCDEF"},
        StripCase{"FullPacketsThenShort", FtdiPackets::Packets("ABCDEFGHIJKLM", 8), 8, "ABCDEFGHIJKLM"},
        StripCase{"StatusBytesThatLookLikeData", Concat({{'A', 'B', 'C', 'D'}, {'E', 'F', 'G', 'H'}}), 4,
                  "CDGH"},
        StripCase{"TrailingHalfStatus", Concat({FtdiPackets::Packet("ABCDEF"), {0x31}}), 8, "ABCDEF"},
        StripCase{"TrailingStatusOnlyPacket", Concat({FtdiPackets::Packet("ABCDEF"), FtdiPackets::Packet("")}), 8, "ABCDEF"},
        StripCase{"HighSpeedPackets", FtdiPackets::Packets(std::string(1200, 'x'), 512), 512, std::string(1200, 'x')},
        StripCase{"PacketSizeTooSmall", FtdiPackets::Packet("ABC"), 2, ""}),
    [](const testing::TestParamInfo<StripCase>& info) { return std::string(info.param.name); });

} // namespace
