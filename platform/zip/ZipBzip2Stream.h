/*
 * A bzip2 decoder stream that holds a libbz2 state, with flags for whether it initialised and
 * whether the end was reached.
 */
#pragma once

#include "ZipStream.h"

#include <bzlib.h>

namespace ORV {

// Method 12: bzip2 through libbz2.
class ZipBzip2Stream : public ZipStream
{
public:
    explicit ZipBzip2Stream(const Range& range);
    ~ZipBzip2Stream() override;

protected:
    std::ptrdiff_t Decode(unsigned char* pOut, std::size_t nSize) override;

private:
    bz_stream m_stream {};
    bool m_fReady = false;
    bool m_fEnded = false;
};

} // namespace ORV
