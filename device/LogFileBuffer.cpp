/*
 * Buffers log text in m_held and writes it to the descriptor at each sync, or as soon as more than
 * HeldBytes are held. Held text is cleared whether or not the write succeeded.
 */
#include "LogFileBuffer.h"

#include <cerrno>
#include <tuple>

#include <unistd.h>

namespace ORV {

LogFileBuffer::LogFileBuffer(int fd)
    : m_fd(fd)
{
}

LogFileBuffer::~LogFileBuffer()
{
    sync();
    ::close(m_fd);
}

std::streamsize LogFileBuffer::xsputn(const char* text, std::streamsize count)
{
    m_held.append(text, static_cast<size_t>(count));
    if (m_held.size() > HeldBytes) {
        sync();
    }
    return count;
}

LogFileBuffer::int_type LogFileBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        // An end-of-file character asks for no output and is reported as success.
        return traits_type::not_eof(c);
    }
    const char character = traits_type::to_char_type(c);
    xsputn(&character, 1);
    return c;
}

int LogFileBuffer::sync()
{
    if (m_held.empty()) {
        return 0;
    }
    const bool fWritten = WriteWhole(m_held);
    m_held.clear();
    return fWritten ? 0 : -1;
}

bool LogFileBuffer::WriteWhole(const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(m_fd, text.data() + done, text.size() - done);
        if (written > 0) {
            done += static_cast<size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            // An interrupted write is retried; a zero-byte write or any other error ends the loop.
            continue;
        } else {
            break;
        }
    }
    if (done == text.size()) {
        return true;
    }
    // The file is appended to, so what went out of the text ends it: cut it off,
    // and no torn line stays to meet the next.
    const off_t end = ::lseek(m_fd, 0, SEEK_CUR);
    if (done > 0 && end >= static_cast<off_t>(done)) {
        // If 100 bytes were held and 60 went out before the failure, the file is cut back by 60
        // bytes from the current end.
        std::ignore = ::ftruncate(m_fd, end - static_cast<off_t>(done));
    }
    return false;
}

} // namespace ORV
