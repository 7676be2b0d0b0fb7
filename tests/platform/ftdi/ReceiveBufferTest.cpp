/*
 * Checks ReceiveBuffer as a first-in, first-out byte queue. Put adds bytes at the end, Take
 * removes up to a limit from the front and returns how many it gave, Size counts what remains, and
 * Clear empties it.
 */
#include "ReceiveBuffer.h"

#include <gtest/gtest.h>

#include <string>

using namespace ORV;

namespace {

void Put(ReceiveBuffer& buffer, const std::string& text)
{
    buffer.Put(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string Take(ReceiveBuffer& buffer, size_t maxLength)
{
    std::string out(maxLength, '\0');
    // The string is cut down to the number of bytes Take actually returned.
    out.resize(buffer.Take(reinterpret_cast<uint8_t*>(out.data()), maxLength));
    return out;
}

TEST(ReceiveBufferTest, HandsOutBytesOldestFirstAcrossPuts)
{
    ReceiveBuffer buffer;
    Put(buffer, "ABCDE");
    EXPECT_EQ(Take(buffer, 2), "AB");
    Put(buffer, "FG");
    // 3 bytes left of the first Put plus 2 new ones make 5.
    EXPECT_EQ(buffer.Size(), 5u);
    EXPECT_EQ(Take(buffer, 4), "CDEF");
    EXPECT_EQ(Take(buffer, 10), "G");
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(Take(buffer, 10), "");
}

TEST(ReceiveBufferTest, ClearDropsEverything)
{
    ReceiveBuffer buffer;
    Put(buffer, "ABCDE");
    EXPECT_EQ(Take(buffer, 1), "A");
    buffer.Clear();
    EXPECT_EQ(buffer.Size(), 0u);
    Put(buffer, "XY");
    EXPECT_EQ(Take(buffer, 10), "XY");
}

} // namespace
