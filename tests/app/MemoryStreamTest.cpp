/*
 * Tests imemstream, an input stream over a caller's memory block. A parameterised suite checks
 * that relative seeks land only inside positions 0 to size, and that a refused seek returns -1 and
 * leaves the position unchanged. A table test checks the same rules for absolute seeks. Two more
 * tests cover reading lines, reaching the end, and an empty block.
 */
#include <imemstream.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace ORV;

namespace {

// A case sets the position to start, seeks by offset from direction, and expects the seek to
// return expected and then to stand at positionAfter; an expected value of -1 means the seek is
// refused.
struct SeekCase
{
    const char* name;
    std::streamoff start;
    std::streamoff offset;
    std::ios_base::seekdir direction;
    std::streamoff expected;
    std::streamoff positionAfter;
};

// Tells gtest to print a case by its name alone.
void PrintTo(const SeekCase& c, std::ostream* os)
{
    *os << c.name;
}

// Cases at the limits of streamoff check that a target far outside the block is refused rather
// than wrapping into range.
constexpr std::streamoff Huge = std::numeric_limits<std::streamoff>::max();

class MemoryStreamSeek : public ::testing::TestWithParam<SeekCase>
{
};

TEST_P(MemoryStreamSeek, MovesInsideTheBlockOnly)
{
    const std::string bytes(100, 'x');
    imemstream stream(bytes.data(), bytes.size());
    const SeekCase& c = GetParam();
    stream.seekg(c.start, std::ios_base::beg);
    ASSERT_EQ(static_cast<std::streamoff>(stream.tellg()), c.start);
    std::streambuf* buffer = stream.rdbuf();
    // The buffer is called directly to get its raw result: seekg would set failbit on a refused
    // seek, and tellg would then report -1 whatever the real position is.
    EXPECT_EQ(static_cast<std::streamoff>(buffer->pubseekoff(c.offset, c.direction, std::ios_base::in)), c.expected);
    // A zero seek from the current position reads the position without moving it.
    EXPECT_EQ(static_cast<std::streamoff>(buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in)),
              c.positionAfter);
}

// Worked numbers for the cases: 100 - 10 = 90 is accepted, as is 100 - 100 = 0, and position 100
// (just past the last byte) is valid. 101 from the start is refused, and so is 30 - 31 = -1; both
// leave the position at 30.
INSTANTIATE_TEST_SUITE_P(Cases, MemoryStreamSeek,
                         ::testing::Values(SeekCase{"EndGivesTheSize", 0, 0, std::ios_base::end, 100, 100},
                                           SeekCase{"BackFromTheEnd", 100, -10, std::ios_base::cur, 90, 90},
                                           SeekCase{"ToTheStart", 50, 0, std::ios_base::beg, 0, 0},
                                           SeekCase{"PastTheEndIsRefused", 30, 101, std::ios_base::beg, -1, 30},
                                           SeekCase{"BeforeTheStartIsRefused", 30, -31, std::ios_base::cur, -1, 30},
                                           SeekCase{"FromTheEndBackwards", 0, -100, std::ios_base::end, 0, 0},
                                           SeekCase{"HugeForwardFromTheCurrentIsRefused", 50, Huge, std::ios_base::cur,
                                                    -1, 50},
                                           SeekCase{"HugeForwardFromTheEndIsRefused", 30, Huge, std::ios_base::end, -1,
                                                    30},
                                           SeekCase{"HugeBackwardFromTheEndIsRefused", 30, -Huge - 1,
                                                    std::ios_base::end, -1, 30}),
                         [](const ::testing::TestParamInfo<SeekCase>& info) { return info.param.name; });

struct SeekPosCase
{
    std::streamoff start;
    std::streamoff position;
    std::streamoff expected;
    std::streamoff positionAfter;
};

TEST(MemoryStream, SeekPosCountsFromTheStartWhereverTheStreamStands)
{
    const std::string bytes(100, 'x');
    // Each row is start, target, expected result, position after; 100 equals the size and is
    // accepted, while 101, -1 and Huge are refused and leave the start position in place.
    const SeekPosCase cases[] = {{70, 20, 20, 20}, {70, 100, 100, 100}, {70, 0, 0, 0},
                                 {70, 101, -1, 70}, {10, -1, -1, 10}, {10, Huge, -1, 10}};
    for (const SeekPosCase& c : cases) {
        // Labels any failure with its row, since every row shares one test.
        SCOPED_TRACE(testing::Message() << "from " << c.start << " to " << c.position);
        imemstream stream(bytes.data(), bytes.size());
        std::streambuf* buffer = stream.rdbuf();
        ASSERT_EQ(static_cast<std::streamoff>(buffer->pubseekoff(c.start, std::ios_base::beg, std::ios_base::in)),
                  c.start);
        EXPECT_EQ(static_cast<std::streamoff>(buffer->pubseekpos(c.position, std::ios_base::in)), c.expected);
        EXPECT_EQ(static_cast<std::streamoff>(buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in)),
                  c.positionAfter);
    }
}

TEST(MemoryStream, ReadsLinesAndEndsLikeAStandardStream)
{
    const std::string bytes = "S0\nS1 data\nS9";
    imemstream stream(bytes.data(), bytes.size());
    stream.seekg(0, std::ios_base::end);
    // 13 is "S0\n" (3 bytes) plus "S1 data\n" (8) plus "S9" (2).
    EXPECT_EQ(static_cast<std::streamoff>(stream.tellg()), 13);
    stream.seekg(0, std::ios_base::beg);
    std::string line;
    ASSERT_TRUE(std::getline(stream, line));
    EXPECT_EQ(line, "S0");
    // Position 3 shows that getline also consumed the newline.
    EXPECT_EQ(static_cast<std::streamoff>(stream.tellg()), 3);
    ASSERT_TRUE(std::getline(stream, line));
    EXPECT_EQ(line, "S1 data");
    ASSERT_TRUE(std::getline(stream, line));
    EXPECT_EQ(line, "S9");
    // The last line has no newline, so getline hits the end and sets eof but still succeeds.
    EXPECT_TRUE(stream.eof());
    EXPECT_FALSE(std::getline(stream, line));
}

TEST(MemoryStream, AnEmptyBlockHasSizeZero)
{
    // A null pointer with zero size is accepted, and the first read gives eof.
    imemstream stream(nullptr, 0);
    stream.seekg(0, std::ios_base::end);
    EXPECT_EQ(static_cast<std::streamoff>(stream.tellg()), 0);
    EXPECT_EQ(stream.get(), std::char_traits<char>::eof());
}

} // namespace
