/*
 * Supplies the shared machinery of every entry stream. The constructor trims the compressed range
 * to the file. NextInput and ReadInputDirect advance through that range for subclasses. Read calls
 * the subclass's Decode in bounded steps, caps output at the stated size and updates the CRC-32 as
 * bytes are produced. The CRC is compared once the last stated byte has been delivered. A failure
 * sticks: every later Read returns -1.
 */
#include "ZipStream.h"

#include "ZipFile.h"

#include <algorithm>

#include <zlib.h>

namespace ORV {

namespace {

// The most compressed bytes fetched per NextInput call, and so the size the input buffer can
// reach.
const std::size_t InputChunkSize = 256 * 1024;
// Output is decoded in steps this small so that the CRC reads it from the
// cache it was just written to, not in a second pass over the whole entry.
const std::size_t OutputStepSize = 256 * 1024;

} // namespace

ZipStream::ZipStream(const Range& range)
    : m_pFile(range.pFile)
    , m_nOffset(range.nOffset)
    , m_nRemaining(range.nCompressedSize)
    , m_nStatedSize(range.nStatedSize)
    , m_nExpectedCrc(range.nCrc)
{
    // Compressed bytes beyond the end of the file are simply missing.
    const std::uint64_t nFileSize = m_pFile->GetSize();
    // Offset 900 in a 1000-byte file with 500 stated compressed bytes leaves 100; an offset at or
    // past the end leaves 0.
    m_nRemaining = m_nOffset >= nFileSize ? 0 : std::min(m_nRemaining, nFileSize - m_nOffset);
    // Taken before any reading, so GetInputSize stays the same as the stream is consumed.
    m_nInputSize = m_nRemaining;
}

ZipStream::~ZipStream() = default;

std::uint64_t ZipStream::GetInputSize() const
{
    return m_nInputSize;
}

std::int64_t ZipStream::Read(char* pData, std::size_t nSize)
{
    if (m_fFailed)
        return -1;
    auto* pOut = reinterpret_cast<unsigned char*>(pData);
    // Stated size 10 with 8 delivered caps a request for 100 at 2 bytes.
    const std::size_t nWanted = std::min<std::size_t>(nSize, m_nStatedSize - m_nDelivered);
    std::size_t nDone = 0;
    while (nDone < nWanted) {
        const std::ptrdiff_t nDecoded = Decode(pOut + nDone, std::min(nWanted - nDone, OutputStepSize));
        if (nDecoded < 0) {
            m_fFailed = true;
            return -1;
        }
        // Zero ends the loop early, so Read returns fewer bytes than asked.
        if (nDecoded == 0)
            break;
        // The CRC grows one step at a time from 0, covering exactly the bytes handed out so far.
        m_nCrc = static_cast<std::uint32_t>(crc32_z(m_nCrc, pOut + nDone, static_cast<std::size_t>(nDecoded)));
        nDone += static_cast<std::size_t>(nDecoded);
    }
    m_nDelivered += static_cast<std::uint32_t>(nDone);
    // The CRC is only checked once all stated bytes are out; a stream that ends short returns its
    // count without being checked.
    if (m_nDelivered == m_nStatedSize && m_nCrc != m_nExpectedCrc) {
        m_fFailed = true;
        return -1;
    }
    return static_cast<std::int64_t>(nDone);
}

bool ZipStream::NextInput(const unsigned char*& pData, std::size_t& nSize)
{
    if (m_nRemaining == 0)
        return false;
    const std::size_t nChunk = static_cast<std::size_t>(std::min<std::uint64_t>(m_nRemaining, InputChunkSize));
    // The buffer only grows and is reused, which is why the previous chunk becomes invalid.
    if (m_aInput.size() < nChunk)
        m_aInput.resize(nChunk);
    if (!m_pFile->ReadAt(m_nOffset, m_aInput.data(), nChunk)) {
        // A failed read ends the input for good, so later calls also return false.
        m_nRemaining = 0;
        return false;
    }
    m_nOffset += nChunk;
    m_nRemaining -= nChunk;
    pData = m_aInput.data();
    nSize = nChunk;
    return true;
}

std::size_t ZipStream::ReadInputDirect(unsigned char* pOut, std::size_t nSize)
{
    const std::size_t nChunk = static_cast<std::size_t>(std::min<std::uint64_t>(m_nRemaining, nSize));
    // Stops the input when the range is used up or a read fails; 0 then reads as end of data.
    if (nChunk == 0 || !m_pFile->ReadAt(m_nOffset, pOut, nChunk)) {
        m_nRemaining = 0;
        return 0;
    }
    m_nOffset += nChunk;
    m_nRemaining -= nChunk;
    return nChunk;
}

} // namespace ORV
