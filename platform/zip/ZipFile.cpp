/*
 * Wraps one open descriptor of a regular file for positional reads that stay within the size seen
 * at open time. Open checks the file type through the descriptor rather than the path, so its
 * checks and its reads concern the same file. ReadAt never goes past the recorded size. A failure
 * from the system is remembered in an atomic flag, which streams sharing the file may set.
 */
#include "ZipFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ORV {

ZipFile::ZipFile(int fd, std::uint64_t nSize, const timespec& modified)
    : m_fd(fd)
    , m_nSize(nSize)
    , m_modified(modified)
{
}

ZipFile::~ZipFile()
{
    ::close(m_fd);
}

std::shared_ptr<ZipFile> ZipFile::Open(const std::string& szPath, bool* pfUnreadable)
{
    if (pfUnreadable)
        *pfUnreadable = false;
    // O_NONBLOCK keeps a FIFO at the path from blocking the open; it changes nothing for regular files.
    const int fd = ::open(szPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info;
    // fstat works on the opened descriptor, so a file swapped in at the path afterwards is never
    // examined.
    const bool fExamined = fd >= 0 && ::fstat(fd, &info) == 0;
    if (!fExamined || !S_ISREG(info.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        if (pfUnreadable)
            *pfUnreadable = !fExamined;
        return nullptr;
    }
    // The size and the modification time are fixed here; later growth of the file is never read.
    return std::shared_ptr<ZipFile>(new ZipFile(fd, static_cast<std::uint64_t>(info.st_size), info.st_mtim));
}

bool ZipFile::ReadAt(std::uint64_t nOffset, void* pData, std::size_t nLength) const
{
    // Subtracting instead of adding avoids overflow: with size 100, offset 90 and length 20, 20 >
    // 10 refuses the read.
    if (nOffset > m_nSize || nLength > m_nSize - nOffset)
        return false;
    auto* pOut = static_cast<unsigned char*>(pData);
    while (nLength > 0) {
        // pread leaves the descriptor's file position alone, so the archive and its streams can
        // read the same descriptor without sharing a position.
        const ssize_t nRead = ::pread(m_fd, pOut, nLength, static_cast<off_t>(nOffset));
        // A read interrupted by a signal is retried rather than reported.
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0)
            m_fReadError = true;
        // Zero bytes means the file ended early, which is not flagged as a system failure.
        if (nRead <= 0)
            return false;
        pOut += nRead;
        nOffset += static_cast<std::uint64_t>(nRead);
        nLength -= static_cast<std::size_t>(nRead);
    }
    return true;
}

} // namespace ORV
