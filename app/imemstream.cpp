/*
 * The memory buffer is ready before the istream attaches to it.
 */
#include "imemstream.h"

namespace ORV {

imemstream::imemstream(const char* pData, size_t size)
    : membuf(pData, size)
    , std::istream(static_cast<std::streambuf*>(this))
{
}

} // namespace ORV
