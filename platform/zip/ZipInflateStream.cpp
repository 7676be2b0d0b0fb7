/*
 * Inflates raw deflate data for an entry, pulling compressed chunks through NextInput and running
 * zlib until some output appears. The constructor records whether zlib initialised; if it did not,
 * Decode returns -1, and inflateEnd runs only for a decoder that was set up. After zlib reports
 * the end of the stream, Decode returns 0.
 */
#include "ZipInflateStream.h"

#include <algorithm>
#include <climits>

namespace ORV {

ZipInflateStream::ZipInflateStream(const Range& range)
    : ZipStream(range)
{
    // Negative window bits: ZIP stores deflate data without the zlib header.
    m_fReady = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK;
}

ZipInflateStream::~ZipInflateStream()
{
    if (m_fReady)
        inflateEnd(&m_stream);
}

std::ptrdiff_t ZipInflateStream::Decode(unsigned char* pOut, std::size_t nSize)
{
    if (!m_fReady)
        return -1;
    if (m_fEnded)
        return 0;
    // zlib counts bytes in uInt, so a larger request is clamped.
    const uInt nAvail = static_cast<uInt>(std::min<std::size_t>(nSize, UINT_MAX));
    m_stream.next_out = pOut;
    m_stream.avail_out = nAvail;
    // Repeats until at least one byte comes out, so a chunk that yields nothing does not look like
    // the end of data.
    while (m_stream.avail_out == nAvail) {
        if (m_stream.avail_in == 0) {
            const unsigned char* pInput = nullptr;
            std::size_t nInput = 0;
            // No more compressed bytes ends the call with what was produced so far, possibly 0.
            if (!NextInput(pInput, nInput))
                break;
            m_stream.next_in = const_cast<Bytef*>(pInput);
            m_stream.avail_in = static_cast<uInt>(nInput);
        }
        const int nResult = inflate(&m_stream, Z_NO_FLUSH);
        // Z_STREAM_END also stops the loop, so the bytes produced in this call are still returned.
        if (nResult == Z_STREAM_END) {
            m_fEnded = true;
            break;
        }
        // Any other result, such as Z_BUF_ERROR or Z_DATA_ERROR, counts as damage.
        if (nResult != Z_OK)
            return -1;
    }
    return static_cast<std::ptrdiff_t>(nAvail - m_stream.avail_out);
}

} // namespace ORV
