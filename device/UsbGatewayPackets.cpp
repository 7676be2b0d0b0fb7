/*
 * Builds and parses the gateway's packets, each held as header, data and trailer parts of fixed
 * capacity plus a running total of their sizes. The Make methods fill a shared packet for one
 * mode, either as a request or as a reply template whose header and trailer frame the data to
 * find. SendPacket lays the three parts end to end in one write. ReceivePacket, ReceiveReplies and
 * Transact read bytes and pass them to FindReply, which finds the first framed reply. Every send
 * and receive sets the transport's baud rate first, so packets of different modes can share one
 * device.
 */
#include "UsbGatewayDevice.h"

#include "DeviceException.h"
#include "Helpers.h"
#include "UsbProtocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>

namespace ORV {

// The first group is greedy and the second may hold no comma, so the split falls at the last
// comma: "12,34,56" gives "12,34" and "56".
const std::string RegisterReplyPattern = "([^\\x00]*),([^\\x00,]*)";

namespace {

const std::string MsgBufferTooSmall = "Buffer size is too small to store data";
const std::string MsgSendFailed = "Failed to send packet to the device";
const std::string MsgInvalidTerminalCommand = "Invalid terminal mode command ";
const std::string MsgInvalidBootloaderCommand = "Invalid bootloader mode command ";

// Also sizes the stack buffers used by SendPacket and the receive methods, and the text a terminal
// command is formatted into.
constexpr uint32_t TransferBufferSize = 1024;
constexpr uint32_t WriteTimeoutMs = 1000;
constexpr uint32_t BinaryHeaderSize = 8;

const uint8_t TerminalTrailer[] = {0x0D};
const uint8_t BootloaderRequestHeader[] = {0x02};
const uint8_t BootloaderReplyHeader[] = {0x02, 'A'};
const uint8_t BootloaderReplyTrailer[] = {0x0A};
const std::string TerminalReadHeader = "$RR ";
const std::string TerminalWriteHeader = "$RW ";
const std::string TerminalReplyHeader = "$REG,";

// Copies into one part of a packet; the part's size moves the total.
void SetPart(uint8_t* part, uint32_t capacity, uint32_t& size, uint32_t& total, const void* bytes, uint32_t length)
{
    // The check comes before any change, so a part that does not fit leaves the part and both
    // sizes as they were.
    if (length > capacity) {
        throw DeviceException(MsgBufferTooSmall);
    }
    if (bytes != nullptr && length != 0) {
        std::memcpy(part, bytes, length);
        // Zeroing the tail past the new bytes means a shorter part keeps nothing of a longer one
        // set before it.
        std::memset(part + length, 0, capacity - length);
    }
    // Worked case: a 4-byte header in a 10-byte packet, set to 2 bytes, leaves a total of 8.
    total = total - size + length;
    size = length;
}

void ClearPart(uint8_t* part, uint32_t capacity, uint32_t& size, uint32_t& total)
{
    // The whole capacity is zeroed, but only this part's share is taken from the total.
    std::memset(part, 0, capacity);
    total -= size;
    size = 0;
}

// Where the first reply that a template frames lies in some bytes.
struct ReplySpan
{
    // None when no header is found, Partial when a header is found but its data or trailer has not
    // all arrived, Complete when the whole reply lies within the bytes.
    enum class State { None, Partial, Complete };

    State state = State::None;
    uint32_t headerAt = 0;
    uint32_t dataAt = 0;
    uint32_t dataLength = 0;
    // One past the trailer, or past the fixed data, so erasing end bytes drops this reply and
    // everything before it.
    uint32_t end = 0;
};

ReplySpan FindReply(const UsbGatewayDevice::Packet_t& reply, const void* bytes, uint32_t length)
{
    const UsbGatewayDevice::PacketSize_t& size = *reply.pSize;
    ReplySpan span;
    // A negative position means the template's header is not in the bytes.
    const int64_t headerAt = FindSequence(bytes, length, reply.pData->header, size.header);
    if (headerAt < 0) {
        return span;
    }
    span.state = ReplySpan::State::Partial;
    span.headerAt = static_cast<uint32_t>(headerAt);
    span.dataAt = span.headerAt + size.header;
    const uint8_t* rest = static_cast<const uint8_t*>(bytes) + span.dataAt;
    const uint32_t restLength = length - span.dataAt;
    // A template without a trailer has data of a fixed size.data bytes, so the reply is complete
    // once that many bytes follow the header.
    if (size.trailer == 0) {
        if (restLength < size.data) {
            return span;
        }
        span.dataLength = size.data;
        span.end = span.dataAt + size.data;
    } else {
        // With a trailer the data runs up to its first occurrence: a 5-byte header at offset 2 and
        // a trailer 5 bytes past the data start give dataAt 7, dataLength 5 and end 13.
        const int64_t trailerAt = FindSequence(rest, restLength, reply.pData->trailer, size.trailer);
        if (trailerAt < 0) {
            return span;
        }
        // Data longer than DataCapacity could not be stored by SetData, so this is refused here.
        if (trailerAt > static_cast<int64_t>(UsbGatewayDevice::DataCapacity)) {
            throw DeviceException(MsgBufferTooSmall);
        }
        span.dataLength = static_cast<uint32_t>(trailerAt);
        span.end = span.dataAt + span.dataLength + size.trailer;
    }
    span.state = ReplySpan::State::Complete;
    return span;
}

} // namespace

UsbGatewayDevice::Packet_t::Packet_t()
    : pData(std::make_shared<PacketData_t>())
    , pSize(std::make_shared<PacketSize_t>())
{
    // Parts and sizes start at zero, with a total of 0, and the Set and Clear calls keep the total
    // equal to the sum of the parts.
    std::memset(pData.get(), 0, sizeof(PacketData_t));
    *pSize = PacketSize_t{0, 0, 0, 0};
}

UsbGatewayDevice::Packet_t::Packet_t(const void* header, uint32_t headerLength, const void* data,
                                     uint32_t dataLength, const void* trailer, uint32_t trailerLength)
    : Packet_t()
{
    // Each setter moves the total, so afterwards it equals headerLength + dataLength +
    // trailerLength.
    SetHeader(header, headerLength);
    SetData(data, dataLength);
    SetTrailer(trailer, trailerLength);
}

UsbGatewayDevice::Packet_t::~Packet_t() = default;

void UsbGatewayDevice::Packet_t::ClearHeader()
{
    ClearPart(pData->header, HeaderCapacity, pSize->header, pSize->total);
}

void UsbGatewayDevice::Packet_t::ClearData()
{
    ClearPart(pData->data, DataCapacity, pSize->data, pSize->total);
}

void UsbGatewayDevice::Packet_t::ClearTrailer()
{
    ClearPart(pData->trailer, TrailerCapacity, pSize->trailer, pSize->total);
}

void UsbGatewayDevice::Packet_t::SetHeader(const void* bytes, uint32_t length)
{
    SetPart(pData->header, HeaderCapacity, pSize->header, pSize->total, bytes, length);
}

void UsbGatewayDevice::Packet_t::SetData(const void* bytes, uint32_t length)
{
    SetPart(pData->data, DataCapacity, pSize->data, pSize->total, bytes, length);
}

void UsbGatewayDevice::Packet_t::SetTrailer(const void* bytes, uint32_t length)
{
    SetPart(pData->trailer, TrailerCapacity, pSize->trailer, pSize->total, bytes, length);
}

void UsbGatewayDevice::MakeBinaryCommand(std::shared_ptr<Packet_t>& packet, uint16_t command, const void* payload,
                                         uint32_t length)
{
    // The length counts the 8-byte header plus the payload and is cut to 16 bits. It and the
    // command go out high byte first: a 4-byte payload with command 0x1234 puts 0x00 0x0C at
    // positions 1 and 2, and 0x12 0x34 at positions 6 and 7.
    const uint16_t frameLength = static_cast<uint16_t>(BinaryHeaderSize + length);
    const uint8_t header[BinaryHeaderSize] = {0x02,
                                              static_cast<uint8_t>(frameLength >> 8),
                                              static_cast<uint8_t>(frameLength & 0xFF),
                                              0x02,
                                              0xFF,
                                              0xFF,
                                              static_cast<uint8_t>(command >> 8),
                                              static_cast<uint8_t>(command & 0xFF)};
    packet->SetHeader(header, BinaryHeaderSize);
    packet->SetData(payload, length);
    // Clearing drops any trailer left from an earlier use of the same packet, which would
    // otherwise be sent after the payload.
    packet->ClearTrailer();
}

void UsbGatewayDevice::MakeTerminalCommand(std::shared_ptr<Packet_t>& packet, TerminalCommand kind,
                                           int32_t registerNumber, int32_t value)
{
    char text[TransferBufferSize] = {};
    switch (kind) {
    case TerminalCommand::ReadRequest:
        packet->SetHeader(TerminalReadHeader.data(), static_cast<uint32_t>(TerminalReadHeader.size()));
        std::snprintf(text, sizeof(text), "%d", registerNumber);
        packet->SetData(text, static_cast<uint32_t>(std::strlen(text)));
        break;
    case TerminalCommand::WriteRequest:
        packet->SetHeader(TerminalWriteHeader.data(), static_cast<uint32_t>(TerminalWriteHeader.size()));
        // Register and value go out as decimal text: writing 100 to register 5 sends "$RW ", then
        // "5 100", then the trailer.
        std::snprintf(text, sizeof(text), "%d %d", registerNumber, value);
        packet->SetData(text, static_cast<uint32_t>(std::strlen(text)));
        break;
    case TerminalCommand::ReplyTemplate:
        packet->SetHeader(TerminalReplyHeader.data(), static_cast<uint32_t>(TerminalReplyHeader.size()));
        // A reply template carries no data; FindReply takes the data from between the header and
        // the trailer.
        packet->ClearData();
        break;
    default:
        throw DeviceException(BuildMessage(MsgInvalidTerminalCommand, static_cast<int32_t>(kind)));
    }
    // Only the three known kinds get here, since the default case throws.
    packet->SetTrailer(TerminalTrailer, sizeof(TerminalTrailer));
}

void UsbGatewayDevice::MakeBootloaderCommand(std::shared_ptr<Packet_t>& packet, BootloaderCommand kind,
                                             const void* line, uint32_t length)
{
    switch (kind) {
    case BootloaderCommand::LineRequest:
        packet->SetHeader(BootloaderRequestHeader, sizeof(BootloaderRequestHeader));
        // A line request has no trailer; the line goes out as given after the one-byte header.
        packet->SetData(line, length);
        packet->ClearTrailer();
        break;
    case BootloaderCommand::ReplyTemplate:
        packet->SetHeader(BootloaderReplyHeader, sizeof(BootloaderReplyHeader));
        packet->ClearData();
        // Because the template has a trailer, FindReply takes the data up to it, whatever its
        // length.
        packet->SetTrailer(BootloaderReplyTrailer, sizeof(BootloaderReplyTrailer));
        break;
    default:
        throw DeviceException(BuildMessage(MsgInvalidBootloaderCommand, static_cast<int32_t>(kind)));
    }
}

uint32_t UsbGatewayDevice::SendPacket(std::shared_ptr<Packet_t> packet, uint32_t baud)
{
    uint8_t buffer[TransferBufferSize];
    const PacketSize_t& size = *packet->pSize;
    // Only size.total bytes are written, so the zeroed tails of the parts never reach the device.
    std::memcpy(buffer, packet->pData->header, size.header);
    std::memcpy(buffer + size.header, packet->pData->data, size.data);
    std::memcpy(buffer + size.header + size.data, packet->pData->trailer, size.trailer);
    m_usbProtocol->SetBaudRate(baud);
    // The count comes from Write; SendRequest treats any count below the total as a failure.
    return static_cast<uint32_t>(Write(buffer, size.total, WriteTimeoutMs));
}

uint32_t UsbGatewayDevice::ReceivePacket(std::shared_ptr<Packet_t> reply, uint32_t baud)
{
    uint8_t buffer[TransferBufferSize];
    m_usbProtocol->SetBaudRate(baud);
    // This is a single read bounded by ReadWindowMs, so any bytes after the first complete reply
    // are lost, as is any reply that arrives later.
    const auto arrived = static_cast<uint32_t>(Read(buffer, sizeof(buffer), ReadWindowMs));
    const ReplySpan span = FindReply(*reply, buffer, arrived);
    // A reply with empty data counts the same as none, so Transact sends again.
    if (span.state != ReplySpan::State::Complete || span.dataLength == 0) {
        return 0;
    }
    // The template itself receives the data, so its data part holds the last reply found.
    reply->SetData(buffer + span.dataAt, span.dataLength);
    return span.dataLength;
}

std::vector<std::string> UsbGatewayDevice::ReceiveReplies(const std::shared_ptr<Packet_t>& reply, uint32_t baud,
                                                          int64_t untilMs, std::string& pending)
{
    uint8_t buffer[TransferBufferSize];
    m_usbProtocol->SetBaudRate(baud);
    const uint32_t headerSize = reply->pSize->header;
    std::vector<std::string> replies;
    do {
        // The remaining time is never below 0, so a late pass still reads once with a zero
        // time-out.
        const int64_t left = std::max<int64_t>(untilMs - NowMs(), 0);
        const size_t arrived = Read(buffer, sizeof(buffer), static_cast<uint32_t>(left));
        // pending belongs to the caller and carries unparsed bytes from one call to the next, so a
        // reply split across calls is still found.
        pending.append(reinterpret_cast<const char*>(buffer), arrived);
        for (;;) {
            // The same bytes are parsed until no complete reply is left, so one read can yield
            // several replies.
            const ReplySpan span = FindReply(*reply, pending.data(), static_cast<uint32_t>(pending.size()));
            if (span.state == ReplySpan::State::Complete) {
                if (span.dataLength != 0) {
                    // Empty replies are consumed but not returned.
                    replies.emplace_back(pending, span.dataAt, span.dataLength);
                }
                pending.erase(0, span.end);
            } else if (span.state == ReplySpan::State::Partial) {
                // Bytes before the header can never belong to a reply.
                pending.erase(0, span.headerAt);
                // A trailer that comes now would begin beyond a packet's data: that header was noise.
                if (pending.size() < headerSize + DataCapacity + reply->pSize->trailer) {
                    break;
                }
                // Dropping the header's first byte makes the next search look for a later header.
                pending.erase(0, 1);
            } else {
                // Only the last bytes could still begin a header.
                if (pending.size() >= headerSize) {
                    // With a 5-byte header the last 4 bytes are kept, enough for the start of a
                    // header split across reads.
                    pending.erase(0, pending.size() - (headerSize - 1));
                }
                break;
            }
        }
    } while (replies.empty() && NowMs() < untilMs);
    return replies;
}

void UsbGatewayDevice::SendRequest(const std::shared_ptr<Packet_t>& request, uint32_t baud)
{
    // Any short write fails the request, and the bytes that did go out are not resent on their
    // own.
    if (SendPacket(request, baud) < request->pSize->total) {
        throw DeviceException(MsgSendFailed);
    }
}

uint32_t UsbGatewayDevice::Transact(std::shared_ptr<Packet_t> request, std::shared_ptr<Packet_t> reply,
                                    uint32_t baud, uint32_t timeoutMs)
{
    const int64_t deadline = NowMs() + static_cast<int64_t>(timeoutMs);
    for (;;) {
        SendRequest(request, baud);
        // Each attempt sends the request again, since a reply missed in one receive window is not
        // looked for in the next.
        if (const uint32_t accepted = ReceivePacket(reply, baud); accepted != 0) {
            return accepted;
        }
        // A time-out of 0 gives exactly one attempt. Otherwise an attempt may start just before
        // the deadline and run past it.
        if (timeoutMs == 0 || NowMs() >= deadline) {
            return 0;
        }
        SleepMs(RetryPauseMs);
    }
}

std::vector<std::string> UsbGatewayDevice::RegexGroups(const std::string& text, const std::string& pattern)
{
    std::smatch match;
    // The pattern is compiled on every call, and std::regex throws std::regex_error on a malformed
    // one.
    const std::regex expression(pattern);
    if (!std::regex_search(text, match, expression)) {
        return {};
    }
    std::vector<std::string> groups;
    for (size_t group = 1; group < match.size(); ++group) {
        // A group that took no part in the match becomes an empty string, so each group keeps its
        // position in the result.
        groups.push_back(match[group].matched ? match[group].str() : std::string());
    }
    return groups;
}

} // namespace ORV
