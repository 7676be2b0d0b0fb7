// Input: one byte n, n bytes of entry name, then the archive file.
#include "ZipArchive.h"
#include "ZipStream.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The reader opens by path, so the archive goes to an in-memory file.
int ArchiveFile()
{
    static const int fd = memfd_create("orv-fuzz-zip", MFD_CLOEXEC);
    if (fd < 0)
        std::abort();
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize < 1)
        return 0;
    const std::size_t nNameLength = std::min<std::size_t>(pData[0], nSize - 1);
    const std::string szName(reinterpret_cast<const char*>(pData + 1), nNameLength);
    const std::uint8_t* pArchive = pData + 1 + nNameLength;
    const std::size_t nArchiveSize = nSize - 1 - nNameLength;

    const int fd = ArchiveFile();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pArchive, nArchiveSize, 0) != static_cast<ssize_t>(nArchiveSize))
        std::abort();

    const std::unique_ptr<ORV::ZipArchive> pZip = ORV::ZipArchive::Open("/proc/self/fd/" + std::to_string(fd));
    if (!pZip)
        std::abort();
    const ORV::ZipEntry* pEntry = pZip->FindEntry(szName);
    if (!pEntry || !pEntry->CanExtract())
        return 0;
    const std::unique_ptr<ORV::ZipStream> pStream = pEntry->GetDecompressionStream();
    if (!pStream)
        return 0;

    // Read in pieces, as a hostile stated size must not make us allocate it.
    std::vector<char> buffer(64 * 1024);
    std::uint64_t nTotal = 0;
    for (;;) {
        const std::int64_t nRead = pStream->Read(buffer.data(), buffer.size());
        if (nRead < 0 || nRead > static_cast<std::int64_t>(buffer.size()))
            break;
        nTotal += static_cast<std::uint64_t>(nRead);
        if (nTotal > pEntry->GetSize())
            std::abort();
        if (static_cast<std::size_t>(nRead) < buffer.size())
            break;
    }
    return 0;
}
