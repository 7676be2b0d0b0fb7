#include "membuf.h"

namespace ORV {

membuf::membuf(const char* pData, size_t size)
{
    // The get area never writes, so dropping const is safe.
    char* begin = const_cast<char*>(pData);
    setg(begin, begin, begin + size);
}

membuf::pos_type membuf::seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode)
{
    const off_type size = egptr() - eback();
    const off_type current = gptr() - eback();
    off_type base = 0;
    if (direction == std::ios_base::beg) {
        base = 0;
    } else if (direction == std::ios_base::cur) {
        base = current;
    } else if (direction == std::ios_base::end) {
        base = size;
    } else {
        return pos_type(current);
    }
    // Compared with the room on each side of the base, so no sum can overflow.
    if (offset < -base || offset > size - base) {
        return pos_type(off_type(-1));
    }
    const off_type target = base + offset;
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

membuf::pos_type membuf::seekpos(pos_type position, std::ios_base::openmode mode)
{
    return seekoff(off_type(position), std::ios_base::beg, mode);
}

} // namespace ORV
