#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <time.h>

namespace ORV {

// A read-only regular file with bounded positional reads, shared by an
// archive and the streams it hands out.
class ZipFile
{
public:
    ~ZipFile();
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;

    // nullptr when the path names no regular file that can be read.
    static std::shared_ptr<ZipFile> Open(const std::string& szPath);

    std::uint64_t GetSize() const { return m_nSize; }
    // The modification time when the file was opened.
    const timespec& GetModificationTime() const { return m_modified; }

    // Reads exactly nLength bytes at nOffset; false when they are not all in the file.
    bool ReadAt(std::uint64_t nOffset, void* pData, std::size_t nLength) const;

private:
    ZipFile(int fd, std::uint64_t nSize, const timespec& modified);

    int m_fd;
    std::uint64_t m_nSize;
    timespec m_modified;
};

} // namespace ORV
