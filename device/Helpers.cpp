/*
 * Small helpers of the device layer: clock and sleep, byte search and swap, UUIDs, conversion of
 * attributes to QVariant, and escaping of text for the log.
 */
#include "Helpers.h"

#include "DeviceAttribute.h"

#include <QString>
#include <QUuid>

#include <chrono>
#include <cstring>
#include <thread>

namespace ORV {

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void SleepMs(unsigned milliseconds)
{
    // A zero wait returns at once, without calling sleep_for.
    if (milliseconds == 0) {
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int64_t FindSequence(const void* buffer, uint32_t bufferLength, const void* sequence, uint32_t sequenceLength)
{
    if (sequenceLength > bufferLength) {
        return -1;
    }
    // An empty sequence matches at 0, even in an empty buffer.
    if (sequenceLength == 0) {
        return 0;
    }
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    // With a buffer of 5 bytes and a sequence of 2, last is 3, so positions 0 to 3 are compared.
    const uint32_t last = bufferLength - sequenceLength;
    for (uint32_t position = 0; position <= last; ++position) {
        if (std::memcmp(bytes + position, sequence, sequenceLength) == 0) {
            return position;
        }
    }
    return -1;
}

uint16_t SwapBytes16(uint16_t value)
{
    // The shifted int is truncated to 16 bits, so 0x1234 becomes 0x3412.
    return static_cast<uint16_t>((value << 8) | (value >> 8));
}

std::string NewUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

QVariant AttributeToVariant(const DeviceAttribute& attribute)
{
    const DeviceAttribute::Value value = attribute.Get();
    if (const auto* text = std::get_if<std::string>(&value)) {
        return QString::fromUtf8(text->c_str());
    }
    if (const auto* number = std::get_if<uint32_t>(&value)) {
        return QVariant::fromValue<unsigned int>(*number);
    }
    if (const auto* number = std::get_if<int32_t>(&value)) {
        return QVariant::fromValue<int>(*number);
    }
    if (const auto* number = std::get_if<float>(&value)) {
        return QVariant::fromValue<float>(*number);
    }
    // An empty attribute (monostate) gives an invalid QVariant.
    return QVariant();
}

std::string EscapeControlCharacters(const std::string& text)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string escaped;
    // Escapes only lengthen the text, so its size is a lower bound.
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\t':
            escaped += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                escaped += "\\x";
                // Byte 0x1B gives \x1B: its high nibble 1 and its low nibble B each index Digits.
                escaped += Digits[byte >> 4];
                escaped += Digits[byte & 0x0F];
            } else {
                escaped += c;
            }
        }
    }
    return escaped;
}

} // namespace ORV
