/*
 * Checks DeviceListing, which keeps the records Added to it along with a bus number, an address
 * and an in-use flag. Fill copies up to a given room of those records, in the order they were
 * added, into the caller's array. For each device it asks a callback for this process's open
 * handle and works out the opened flag and handle from that answer and the in-use flag. The tests
 * check the order, the limit on room, and that these two fields are worked out again on every
 * Fill.
 */
#include "DeviceListing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace ORV;

namespace {

FtDeviceListNode Node(const char* szSerialNumber, const char* szDescription)
{
    FtDeviceListNode node;
    // Copies at most one byte less than the field holds, leaving room for the terminating byte.
    std::strncpy(node.serialNumber, szSerialNumber, sizeof(node.serialNumber) - 1);
    std::strncpy(node.description, szDescription, sizeof(node.description) - 1);
    return node;
}

// An open-handle callback that answers that no device is open in this process.
FtHandle NoneOpen(uint8_t, uint8_t)
{
    return nullptr;
}

class DeviceListingTest : public testing::Test
{
protected:
    DeviceListingTest()
    {
        listing.Add(Node("FT0001", "Gateway A"), 1, 4, false);
        listing.Add(Node("FT0002", "Gateway B"), 1, 7, false);
        listing.Add(Node("FT0003", "Gateway C"), 2, 3, false);
    }

    DeviceListing listing;
};

TEST_F(DeviceListingTest, FillsUpToTheRoomInListingOrder)
{
    struct Case
    {
        uint32_t room;
        uint32_t filled;
    };
    // A room of 0 fills nothing; a room of 8 fills only the 3 records stored.
    for (const Case c : {Case{0, 0}, Case{2, 2}, Case{3, 3}, Case{8, 3}}) {
        FtDeviceListNode nodes[8];
        // Marks the record just past the ones that should be filled. If it changes, Fill wrote
        // beyond its count. The index is at most 3, so it stays inside the array.
        nodes[c.filled].flags = 0x5A5A;
        EXPECT_EQ(listing.Fill(nodes, c.room, NoneOpen), c.filled) << "room " << c.room;
        const char* serials[] = {"FT0001", "FT0002", "FT0003"};
        for (uint32_t i = 0; i < c.filled; ++i)
            EXPECT_STREQ(nodes[i].serialNumber, serials[i]) << "room " << c.room;
        EXPECT_EQ(nodes[c.filled].flags, 0x5A5Au) << "record beyond the filled ones was written";
    }
    EXPECT_EQ(listing.Count(), 3u);
}

TEST_F(DeviceListingTest, MarksDevicesOpenAtTheTimeOfTheFill)
{
    int device = 0;
    const FtHandle handle = &device;
    // Bus 1, address 7 is the second device added, so only the record at index 1 may show the
    // handle.
    const auto openSecond = [handle](uint8_t busNumber, uint8_t address) {
        return busNumber == 1 && address == 7 ? handle : nullptr;
    };
    FtDeviceListNode nodes[3];
    ASSERT_EQ(listing.Fill(nodes, 3, openSecond), 3u);
    EXPECT_EQ(nodes[0].flags, 0u);
    EXPECT_EQ(nodes[0].handle, nullptr);
    EXPECT_EQ(nodes[1].flags, FtFlagOpened);
    EXPECT_EQ(nodes[1].handle, handle);
    EXPECT_STREQ(nodes[1].description, "Gateway B");
    EXPECT_EQ(nodes[2].flags, 0u);

    // Closed since: the same listing no longer marks it.
    ASSERT_EQ(listing.Fill(nodes, 3, NoneOpen), 3u);
    EXPECT_EQ(nodes[1].flags, 0u);
    EXPECT_EQ(nodes[1].handle, nullptr);
}

// Held by another program: opened without a handle, so it is not free to
// use; once this process has it open, its handle shows.
TEST(DeviceListingInUseTest, ADeviceInUseElsewhereIsOpenedWithoutHandle)
{
    DeviceListing listing;
    // The in-use flag alone sets the opened flag; with no handle in this process, the handle stays
    // null.
    listing.Add(Node("FT0004", "Held"), 1, 5, true);
    listing.Add(Node("FT0005", "Free"), 1, 6, false);
    FtDeviceListNode nodes[2];
    ASSERT_EQ(listing.Fill(nodes, 2, NoneOpen), 2u);
    EXPECT_EQ(nodes[0].flags, FtFlagOpened);
    EXPECT_EQ(nodes[0].handle, nullptr);
    EXPECT_STREQ(nodes[0].serialNumber, "FT0004");
    EXPECT_EQ(nodes[1].flags, 0u);

    int device = 0;
    // Once the callback returns a handle for address 5, that handle shows while the record stays
    // marked opened.
    const auto openHere = [&device](uint8_t, uint8_t address) -> FtHandle { return address == 5 ? &device : nullptr; };
    ASSERT_EQ(listing.Fill(nodes, 2, openHere), 2u);
    EXPECT_EQ(nodes[0].flags, FtFlagOpened);
    EXPECT_EQ(nodes[0].handle, &device);
}

TEST(DeviceListingEmptyTest, StoredRecordsCarryNoStaleFlags)
{
    FtDeviceListNode node = Node("FT0009", "Gateway");
    // The flag and handle set on the stored record must not reach the filled one; Fill works both
    // out afresh.
    node.flags = FtFlagOpened;
    int other = 0;
    node.handle = &other;
    DeviceListing listing;
    listing.Add(node, 1, 1, false);
    FtDeviceListNode filled;
    ASSERT_EQ(listing.Fill(&filled, 1, NoneOpen), 1u);
    EXPECT_EQ(filled.flags, 0u);
    EXPECT_EQ(filled.handle, nullptr);
    EXPECT_STREQ(filled.serialNumber, "FT0009");
}

} // namespace
