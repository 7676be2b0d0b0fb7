#pragma once

#include <cstddef>
#include <streambuf>
#include <string>

namespace ORV {

// The log file's buffer. What it holds goes out in one write at each flush,
// whole or not at all; text that could not be written is dropped, never kept
// to go out glued to the next, and a failure leaves later writes untouched.
class LogFileBuffer : public std::streambuf
{
public:
    // Lines that are not flushed wait at most this much, as a file buffer holds them.
    static constexpr size_t HeldBytes = 8192;

    // Takes the descriptor of a file opened for appending, and closes it.
    explicit LogFileBuffer(int fd);
    ~LogFileBuffer() override;
    LogFileBuffer(const LogFileBuffer&) = delete;
    LogFileBuffer& operator=(const LogFileBuffer&) = delete;

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool WriteWhole(const std::string& text);

    int m_fd;
    std::string m_held;
};

} // namespace ORV
