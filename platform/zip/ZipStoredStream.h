#pragma once

#include "ZipStream.h"

namespace ORV {

// Method 0: the stored bytes are the content.
class ZipStoredStream : public ZipStream
{
public:
    explicit ZipStoredStream(const Range& range);

protected:
    std::ptrdiff_t Decode(unsigned char* pOut, std::size_t nSize) override;
};

} // namespace ORV
