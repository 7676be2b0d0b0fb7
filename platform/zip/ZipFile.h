#pragma once

#include <atomic>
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

    // nullptr when the path names no regular file that can be read; then
    // *pfUnreadable, when asked for, tells whether the system refused to open
    // or examine it, rather than finding something other than a regular file.
    static std::shared_ptr<ZipFile> Open(const std::string& szPath, bool* pfUnreadable = nullptr);

    std::uint64_t GetSize() const { return m_nSize; }
    // The modification time when the file was opened.
    const timespec& GetModificationTime() const { return m_modified; }

    // Reads exactly nLength bytes at nOffset; false when they are not all in the file.
    bool ReadAt(std::uint64_t nOffset, void* pData, std::size_t nLength) const;
    // Whether a read failed in the system (an I/O error), not for bytes
    // missing from the file.
    bool HadReadError() const { return m_fReadError; }

private:
    ZipFile(int fd, std::uint64_t nSize, const timespec& modified);

    int m_fd;
    std::uint64_t m_nSize;
    timespec m_modified;
    mutable std::atomic<bool> m_fReadError{false};
};

} // namespace ORV
