/*
 * Tests the helpers from Helpers.h and AttributeToVariant: byte search, the 16-bit byte swap, the
 * UUID form, wall-clock and sleep timing, message building, and the conversion of attribute values
 * to QVariant. The byte-search and conversion checks are table-driven. Each row carries a name
 * field, which gtest uses both as the test-name suffix and, through PrintTo, when it prints the
 * parameter.
 */
#include <DeviceAttribute.h>
#include <Helpers.h>

#include <QDateTime>
#include <QRegularExpression>

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace ORV;

namespace {

// One FindSequence case: expected is the first index at which sequence starts in buffer, or -1
// when it does not occur.
struct SequenceCase
{
    const char* name;
    std::string buffer;
    std::string sequence;
    int64_t expected;
};

void PrintTo(const SequenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class FindSequenceTest : public ::testing::TestWithParam<SequenceCase>
{
};

TEST_P(FindSequenceTest, FindsFirstOccurrence)
{
    const SequenceCase& c = GetParam();
    // Both lengths are passed explicitly, so embedded NUL bytes are searched like any other byte.
    EXPECT_EQ(FindSequence(c.buffer.data(), static_cast<uint32_t>(c.buffer.size()), c.sequence.data(),
                           static_cast<uint32_t>(c.sequence.size())),
              c.expected);
}

// An empty sequence matches at 0, even in an empty buffer, and a sequence longer than the buffer
// gives -1. In NulInsideSequence the 7-byte buffer holds a, NUL, b, a space, then a, NUL, c, so
// NUL c starts at index 5. HighBytes checks that bytes above 0x7F compare equal whatever the
// signedness of char.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindSequenceTest,
    ::testing::Values(SequenceCase{"LongerThanBuffer", "ab", "abc", -1},
                      SequenceCase{"WholeBuffer", "abc", "abc", 0},
                      SequenceCase{"AtLastPosition", "xxxxab", "ab", 4},
                      SequenceCase{"FirstOfTwo", "-ab-ab", "ab", 1},
                      SequenceCase{"Absent", "abcdef", "fa", -1},
                      SequenceCase{"EmptySequence", "abc", "", 0},
                      SequenceCase{"EmptySequenceInEmptyBuffer", "", "", 0},
                      SequenceCase{"NulInsideSequence", std::string("a\0b a\0c", 7), std::string("\0c", 2), 5},
                      SequenceCase{"NulMismatch", std::string("a\0b", 3), std::string("a\0c", 3), -1},
                      SequenceCase{"HighBytes", std::string("\x02\x00\xff\xfe\x02", 5), "\xfe\x02", 3}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

TEST(Helpers, SwapBytes16ExchangesBytes)
{
    // Swapping twice gives back the original value.
    EXPECT_EQ(SwapBytes16(0x1234), 0x3412);
    EXPECT_EQ(SwapBytes16(0x00FF), 0xFF00);
    EXPECT_EQ(SwapBytes16(SwapBytes16(0xBEEF)), 0xBEEF);
}

TEST(Helpers, NewUuidIsFreshLowerCaseWithoutBraces)
{
    // Lower-case hex in groups of 8-4-4-4-12 and no braces; two calls must differ.
    const QRegularExpression form("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    const std::string first = NewUuid();
    const std::string second = NewUuid();
    EXPECT_EQ(first.size(), 36u);
    EXPECT_TRUE(form.match(QString::fromStdString(first)).hasMatch()) << first;
    EXPECT_TRUE(form.match(QString::fromStdString(second)).hasMatch()) << second;
    EXPECT_NE(first, second);
}

TEST(Helpers, NowMsIsWallClockMilliseconds)
{
    // Bracketing NowMs between two readings of Qt's epoch clock shows that it counts milliseconds
    // since the Unix epoch on the same wall clock.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const int64_t now = NowMs();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

TEST(Helpers, SleepMsWaitsAndZeroReturnsAtOnce)
{
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    SleepMs(30);
    // A steady clock measures the sleep, so changes to the wall clock cannot shorten it.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
    // The quickest of several calls: a loaded machine may stall any single one.
    auto quickest = Clock::duration::max();
    for (int i = 0; i < 20; ++i) {
        start = Clock::now();
        SleepMs(0);
        quickest = std::min(quickest, Clock::now() - start);
    }
    EXPECT_LT(quickest, std::chrono::milliseconds(5));
}

TEST(Helpers, BuildMessageJoinsTextsAndNumbers)
{
    EXPECT_EQ(BuildMessage("[DBG] ", std::string("text"), "\n"), "[DBG] text\n");
    // Numbers are written in decimal: the unsigned long maximum prints in full, and the last line
    // joins x, -5 and 200 into x-5200, so a uint8_t prints as a number, not as a character.
    EXPECT_EQ(BuildMessage(std::string("Invalid command "), 4294967295ul), "Invalid command 4294967295");
    EXPECT_EQ(BuildMessage(std::string("a"), std::string("::"), std::string("b")), "a::b");
    EXPECT_EQ(BuildMessage("x", -5, static_cast<uint8_t>(200)), "x-5200");
}

// One conversion case: expectedType is the QMetaType id the result must carry, and expected is the
// value it must equal when it is valid.
struct VariantCase
{
    const char* name;
    DeviceAttribute::Value value;
    QVariant expected;
    int expectedType;
};

void PrintTo(const VariantCase& c, std::ostream* os)
{
    *os << c.name;
}

class AttributeToVariantTest : public ::testing::TestWithParam<VariantCase>
{
};

TEST_P(AttributeToVariantTest, KeepsKindAndValue)
{
    const VariantCase& c = GetParam();
    const QVariant converted = AttributeToVariant(DeviceAttribute(c.value));
    EXPECT_EQ(converted.userType(), c.expectedType);
    EXPECT_EQ(converted.isValid(), c.expected.isValid());
    // An invalid QVariant is checked only for its invalidity and type, not compared by value.
    if (c.expected.isValid()) {
        EXPECT_EQ(converted, c.expected);
    }
}

// Text is read as UTF-8 and ends at the first NUL, so ab NUL cd converts to ab; a monostate value
// gives an invalid QVariant of unknown type.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeToVariantTest,
    ::testing::Values(
        VariantCase{"SignedZero", int32_t(0), QVariant(int(0)), QMetaType::Int},
        VariantCase{"UnsignedZero", uint32_t(0), QVariant(0u), QMetaType::UInt},
        VariantCase{"UnsignedMax", uint32_t(4294967295u), QVariant(4294967295u), QMetaType::UInt},
        VariantCase{"Float", 1.5f, QVariant(1.5f), QMetaType::Float},
        VariantCase{"Unavailable", std::string("UNAVAILABLE"), QVariant(QString("UNAVAILABLE")), QMetaType::QString},
        VariantCase{"Utf8Text", std::string("Gr\xc3\xbc\xc3\x9f"), QVariant(QString::fromUtf8("Grüß")),
                    QMetaType::QString},
        VariantCase{"TextStopsAtNul", std::string("ab\0cd", 5), QVariant(QString("ab")), QMetaType::QString},
        VariantCase{"NoValue", std::monostate{}, QVariant(), QMetaType::UnknownType}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return info.param.name; });

} // namespace
