/*
 * Checks that an attribute can switch between value kinds while keeping the uuid it was made with,
 * that copies of an attribute map share the attributes themselves, and that a reader racing a
 * writer sees only values the writer set whole.
 */
#include <DeviceAttribute.h>

#include <gtest/gtest.h>

#include <thread>

using namespace ORV;

namespace {

TEST(DeviceAttribute, ValueChangesKindAndKeepsIdentifier)
{
    DeviceAttribute attribute(int32_t(0));
    const std::string uuid = attribute.GetUuid();
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_FALSE(attribute.HoldsString());

    attribute.Set(uint32_t(0));
    EXPECT_TRUE(std::holds_alternative<uint32_t>(attribute.Get()));
    // A uint32_t zero must not equal an int32_t zero: the variant's kind counts, not just the
    // number.
    EXPECT_NE(attribute.Get(), DeviceAttribute::Value(int32_t(0)));

    attribute.Set(std::string("idle"));
    EXPECT_TRUE(attribute.HoldsString());
    EXPECT_EQ(std::get<std::string>(attribute.Get()), "idle");
    EXPECT_EQ(attribute.GetUuid(), uuid);
    EXPECT_NE(DeviceAttribute(int32_t(0)).GetUuid(), uuid);
}

TEST(DeviceAttribute, MapCopySharesAttributesAndSeesLaterSets)
{
    AttributeMap status = {MakeAttribute("update_progress", int32_t(0)), MakeAttribute("current_activity", "idle")};
    const AttributeMap copy = status;
    status.at("update_progress")->Set(uint32_t(42));
    EXPECT_EQ(copy.at("update_progress")->Get(), DeviceAttribute::Value(uint32_t(42)));
    EXPECT_EQ(copy.at("current_activity").get(), status.at("current_activity").get());
}

TEST(DeviceAttribute, ConcurrentSetAndGetAlwaysSeeAWholeValue)
{
    auto attribute = std::make_shared<DeviceAttribute>(std::string(64, 'a'));
    std::thread writer([attribute] {
        for (int i = 0; i < 20000; ++i) {
            // Odd steps write a 64-byte string and even ones a number, so a torn read would show
            // as a mixed string or a wrong kind.
            attribute->Set(i % 2 ? DeviceAttribute::Value(std::string(64, 'b')) : DeviceAttribute::Value(uint32_t(i)));
        }
    });
    for (int i = 0; i < 20000; ++i) {
        const DeviceAttribute::Value value = attribute->Get();
        if (const auto* text = std::get_if<std::string>(&value)) {
            ASSERT_TRUE(*text == std::string(64, 'a') || *text == std::string(64, 'b'));
        } else {
            ASSERT_TRUE(std::holds_alternative<uint32_t>(value));
        }
    }
    writer.join();
}

} // namespace
