/*
 * Removes the two status bytes from each packet of a bulk read, moving the payload together at the
 * buffer's start.
 */
#include "ModemStatusFilter.h"

#include <algorithm>
#include <cstring>

namespace ORV {

size_t ModemStatusFilter::StripInPlace(uint8_t* pData, size_t length, size_t packetSize)
{
    if (packetSize <= StatusSize)
        return 0;
    size_t payloadLength = 0;
    for (size_t packetStart = 0; packetStart < length; packetStart += packetSize) {
        const size_t packetEnd = std::min(packetStart + packetSize, length);
        // A trailing piece of 2 bytes or fewer has no data. For example, length 130 with packets
        // of 64 gives 62 + 62 bytes, and the last 2 are dropped.
        if (packetEnd - packetStart <= StatusSize)
            continue;
        const size_t dataLength = packetEnd - packetStart - StatusSize;
        // memmove because the destination can overlap the source.
        std::memmove(pData + payloadLength, pData + packetStart + StatusSize, dataLength);
        payloadLength += dataLength;
    }
    return payloadLength;
}

} // namespace ORV
