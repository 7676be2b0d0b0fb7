#pragma once

#include <cstddef>
#include <cstdint>

namespace ORV {

// An FTDI bridge starts every USB packet it sends with two modem-status
// bytes; only the rest is serial data.
class ModemStatusFilter
{
public:
    static constexpr size_t StatusSize = 2;

    // Turns the raw bytes of one bulk read, which starts on a packet boundary,
    // into its payload at the start of the same buffer and returns its length.
    static size_t StripInPlace(uint8_t* pData, size_t length, size_t packetSize);
};

} // namespace ORV
