#pragma once

#include <QVariant>

#include <cstdint>
#include <sstream>
#include <string>
#include <type_traits>

namespace ORV {

class DeviceAttribute;

// Wall-clock milliseconds since 1970-01-01 00:00:00 UTC.
int64_t NowMs();
void SleepMs(unsigned milliseconds);

// Index of the first occurrence of sequence in buffer, -1 when there is none.
int64_t FindSequence(const void* buffer, uint32_t bufferLength, const void* sequence, uint32_t sequenceLength);

uint16_t SwapBytes16(uint16_t value);

// A random UUID as 36 lower-case hexadecimal characters without braces.
std::string NewUuid();

QVariant AttributeToVariant(const DeviceAttribute& attribute);

// Outside text written on one line: a line feed as \n, a carriage return as
// \r, a tab as \t, every other byte below 0x20 and 0x7F as \xNN (two
// upper-case hexadecimal digits), a backslash as \\; all other bytes, UTF-8
// included, as they are.
std::string EscapeControlCharacters(const std::string& text);

namespace Detail {
template <typename T>
void AppendText(std::ostringstream& stream, const T& value)
{
    if constexpr (std::is_same_v<std::decay_t<T>, char> || std::is_same_v<std::decay_t<T>, signed char>
                  || std::is_same_v<std::decay_t<T>, unsigned char>) {
        stream << static_cast<int>(value);
    } else {
        stream << value;
    }
}
} // namespace Detail

// Joins the text forms of its arguments: texts as they are, numbers in decimal.
template <typename... Args>
std::string BuildMessage(const Args&... args)
{
    std::ostringstream stream;
    (Detail::AppendText(stream, args), ...);
    return stream.str();
}

} // namespace ORV
