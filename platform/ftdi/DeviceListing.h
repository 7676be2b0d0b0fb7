#pragma once

#include "FtdiDriver.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace ORV {

// The devices one count found, handed out by the list call that follows, so
// both agree on what is attached.
class DeviceListing
{
public:
    // The handle of the device at that bus position when it is open here, else null.
    using OpenHandleLookup = std::function<FtHandle(uint8_t busNumber, uint8_t address)>;

    // A device in use elsewhere is listed as opened without a handle, the
    // mark of a device that is not free to use.
    void Add(const FtDeviceListNode& node, uint8_t busNumber, uint8_t address, bool fInUseElsewhere);
    uint32_t Count() const;

    // Copies up to room records in listing order, each device open here marked
    // with its handle as it is now, and returns how many it copied.
    uint32_t Fill(FtDeviceListNode* pNodes, uint32_t room, const OpenHandleLookup& openHandle) const;

private:
    struct Entry
    {
        FtDeviceListNode node;
        uint8_t busNumber = 0;
        uint8_t address = 0;
        bool fInUseElsewhere = false;
    };

    std::vector<Entry> m_entries;
};

} // namespace ORV
