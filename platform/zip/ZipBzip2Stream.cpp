/*
 * Decodes bzip2 entry data by pulling compressed chunks through the base stream's NextInput and
 * feeding them to libbz2 until some output appears. The constructor records whether libbz2
 * initialised; if it did not, every Decode returns -1, and the destructor frees the decoder only
 * when it was set up. Once libbz2 reports the end of the stream, later calls return 0.
 */
#include "ZipBzip2Stream.h"

#include <algorithm>
#include <climits>

namespace ORV {

ZipBzip2Stream::ZipBzip2Stream(const Range& range)
    : ZipStream(range)
{
    // Verbosity 0 keeps libbz2 silent, and small 0 picks its faster, larger-memory decoding.
    m_fReady = BZ2_bzDecompressInit(&m_stream, 0, 0) == BZ_OK;
}

ZipBzip2Stream::~ZipBzip2Stream()
{
    if (m_fReady)
        BZ2_bzDecompressEnd(&m_stream);
}

std::ptrdiff_t ZipBzip2Stream::Decode(unsigned char* pOut, std::size_t nSize)
{
    if (!m_fReady)
        return -1;
    if (m_fEnded)
        return 0;
    // libbz2 counts bytes in unsigned int, so a larger request is clamped to UINT_MAX.
    const unsigned int nAvail = static_cast<unsigned int>(std::min<std::size_t>(nSize, UINT_MAX));
    m_stream.next_out = reinterpret_cast<char*>(pOut);
    m_stream.avail_out = nAvail;
    // Keeps going while nothing has been produced, so the call never returns 0 just because the
    // current input chunk ran dry before the decoder emitted a byte.
    while (m_stream.avail_out == nAvail) {
        if (m_stream.avail_in == 0) {
            const unsigned char* pInput = nullptr;
            std::size_t nInput = 0;
            // With no compressed bytes left, the loop stops, and the call returns whatever was
            // produced, possibly 0.
            if (!NextInput(pInput, nInput))
                break;
            m_stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(pInput));
            // A chunk is at most 256 KiB, so it fits in unsigned int.
            m_stream.avail_in = static_cast<unsigned int>(nInput);
        }
        const int nResult = BZ2_bzDecompress(&m_stream);
        if (nResult == BZ_STREAM_END) {
            m_fEnded = true;
            break;
        }
        if (nResult != BZ_OK)
            return -1;
    }
    return static_cast<std::ptrdiff_t>(nAvail - m_stream.avail_out);
}

} // namespace ORV
