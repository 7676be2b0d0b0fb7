#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ORV::FtdiPackets {

// What the bridge sends: every packet opens with two modem-status bytes.
inline std::vector<uint8_t> Packet(const std::string& payload)
{
    std::vector<uint8_t> packet{0x31, 0x60};
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

// The raw bytes of one bulk read carrying payload in packets of packetSize.
inline std::vector<uint8_t> Packets(const std::string& payload, size_t packetSize)
{
    std::vector<uint8_t> raw;
    const size_t perPacket = packetSize - 2;
    for (size_t offset = 0; offset < payload.size(); offset += perPacket) {
        const std::vector<uint8_t> packet = Packet(payload.substr(offset, perPacket));
        raw.insert(raw.end(), packet.begin(), packet.end());
    }
    return raw;
}

} // namespace ORV::FtdiPackets
