/*
 * Keeps surplus payload in a vector behind a read offset. Take advances the offset and empties the
 * vector once everything is read; Put first drops the prefix already read, then appends.
 */
#include "ReceiveBuffer.h"

#include <algorithm>
#include <cstring>

namespace ORV {

size_t ReceiveBuffer::Take(uint8_t* pDest, size_t maxLength)
{
    // With maxLength 0 or nothing stored, nothing is copied and pDest is not touched.
    const size_t count = std::min(maxLength, Size());
    if (count == 0)
        return 0;
    std::memcpy(pDest, m_data.data() + m_readOffset, count);
    m_readOffset += count;
    if (m_readOffset == m_data.size())
        Clear();
    return count;
}

void ReceiveBuffer::Put(const uint8_t* pData, size_t length)
{
    if (length == 0)
        return;
    // Drop what was already taken so the buffer never grows beyond what is unread.
    m_data.erase(m_data.begin(), m_data.begin() + static_cast<std::ptrdiff_t>(m_readOffset));
    m_readOffset = 0;
    m_data.insert(m_data.end(), pData, pData + length);
}

void ReceiveBuffer::Clear()
{
    m_data.clear();
    m_readOffset = 0;
}

size_t ReceiveBuffer::Size() const
{
    return m_data.size() - m_readOffset;
}

} // namespace ORV
