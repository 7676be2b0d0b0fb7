/*
 * Records the devices found by one count and copies them out for the list call that follows. Open
 * flags and handles are added from the state at copy time, not at count time.
 */
#include "DeviceListing.h"

#include <algorithm>

namespace ORV {

void DeviceListing::Add(const FtDeviceListNode& node, uint8_t busNumber, uint8_t address, bool fInUseElsewhere)
{
    Entry entry;
    entry.node = node;
    // Stored flags and handle are cleared so that Fill sets them only from the current state.
    entry.node.flags = 0;
    entry.node.handle = nullptr;
    entry.busNumber = busNumber;
    entry.address = address;
    entry.fInUseElsewhere = fInUseElsewhere;
    m_entries.push_back(entry);
}

uint32_t DeviceListing::Count() const
{
    return static_cast<uint32_t>(m_entries.size());
}

uint32_t DeviceListing::Fill(FtDeviceListNode* pNodes, uint32_t room, const OpenHandleLookup& openHandle) const
{
    const uint32_t filled = std::min(room, Count());
    for (uint32_t i = 0; i < filled; ++i) {
        const Entry& entry = m_entries[i];
        FtDeviceListNode node = entry.node;
        // A handle open in this process wins; a device in use elsewhere is flagged without a
        // handle.
        if (const FtHandle handle = openHandle(entry.busNumber, entry.address)) {
            node.flags |= FtFlagOpened;
            node.handle = handle;
        } else if (entry.fInUseElsewhere) {
            node.flags |= FtFlagOpened;
        }
        pNodes[i] = node;
    }
    return filled;
}

} // namespace ORV
