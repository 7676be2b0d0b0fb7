#pragma once

#include <cstdint>

namespace ORV {

// ZIP records store their numbers little-endian, whatever the host.
inline std::uint16_t ZipGet16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t ZipGet32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(ZipGet16(p)) | (static_cast<std::uint32_t>(ZipGet16(p + 2)) << 16);
}

} // namespace ORV
