#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ORV {

// Payload that arrived beyond what a read asked for, kept for the next read.
class ReceiveBuffer
{
public:
    // Moves up to maxLength of the oldest bytes into pDest and returns how many.
    size_t Take(uint8_t* pDest, size_t maxLength);
    void Put(const uint8_t* pData, size_t length);
    void Clear();
    size_t Size() const;

private:
    std::vector<uint8_t> m_data;
    size_t m_readOffset = 0;
};

} // namespace ORV
