/*
 * Method 0 copies the entry's bytes straight from the file into the caller's buffer.
 */
#include "ZipStoredStream.h"

namespace ORV {

ZipStoredStream::ZipStoredStream(const Range& range)
    : ZipStream(range)
{
}

std::ptrdiff_t ZipStoredStream::Decode(unsigned char* pOut, std::size_t nSize)
{
    return static_cast<std::ptrdiff_t>(ReadInputDirect(pOut, nSize));
}

} // namespace ORV
