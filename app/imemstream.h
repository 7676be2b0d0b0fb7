#pragma once

#include "membuf.h"

#include <istream>

namespace ORV {

// An input stream over bytes it does not own. The buffer is a virtual base
// so that it exists before the stream part is attached to it.
class imemstream : virtual membuf, public std::istream
{
public:
    imemstream(const char* pData, size_t size);
};

} // namespace ORV
