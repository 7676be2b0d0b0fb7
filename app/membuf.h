#pragma once

#include <cstddef>
#include <streambuf>

namespace ORV {

// A read-only stream buffer over bytes it does not own; it can seek.
class membuf : public std::streambuf
{
public:
    membuf(const char* pData, size_t size);

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode mode) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode mode) override;
};

} // namespace ORV
