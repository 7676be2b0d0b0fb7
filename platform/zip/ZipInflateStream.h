/*
 * A raw-deflate decoder stream holding a zlib state, with flags for whether it initialised and
 * whether the end was reached.
 */
#pragma once

#include "ZipStream.h"

#include <zlib.h>

namespace ORV {

// Method 8: raw deflate through zlib.
class ZipInflateStream : public ZipStream
{
public:
    explicit ZipInflateStream(const Range& range);
    ~ZipInflateStream() override;

protected:
    std::ptrdiff_t Decode(unsigned char* pOut, std::size_t nSize) override;

private:
    z_stream m_stream {};
    bool m_fReady = false;
    bool m_fEnded = false;
};

} // namespace ORV
