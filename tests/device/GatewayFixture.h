/*
 * Shared helpers for the gateway tests: builders for byte strings and S-records, fixed request and
 * probe strings, a catcher for error messages, and the GatewayTest fixture. For each test the
 * fixture installs its own emulated driver as the process-wide one and removes it afterwards. A
 * test calls Attach to plug in an emulated gateway, then Open, Make or MakeQuick to find that
 * gateway through UsbProtocol::ListDevices by its serial number and build the transport or device
 * on it. Open keeps the transport in m_protocol, so that ExpectLockFree can later try its lock
 * from another thread, and HostText reads back what the host sent to the emulator.
 */
#pragma once

#include <EmulatedFtdiDriver.h>
#include <Exception.h>
#include <GatewayEmulator.h>
#include <UsbGatewayDevice.h>
#include <UsbProtocol.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace ORV::TestSupport {

using Packet = UsbGatewayDevice::Packet_t;

// Builds a string byte by byte; each int keeps only its low eight bits when cast to char, so
// values should lie in 0..255.
inline std::string Bytes(std::initializer_list<int> bytes)
{
    std::string text;
    for (const int byte : bytes) {
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

// An S-record with a 16-bit address, its count and checksum filled in; no line end.
inline std::string SRecord(char type, uint16_t address, const std::string& data)
{
    static const char Digits[] = "0123456789ABCDEF";
    // The count byte covers the two address bytes, the data and the checksum byte, hence size + 3;
    // the address goes high byte first.
    std::string bytes = {static_cast<char>(data.size() + 3), static_cast<char>(address >> 8),
                         static_cast<char>(address & 0xFF)};
    bytes += data;
    unsigned sum = 0;
    for (const char byte : bytes) {
        sum += static_cast<uint8_t>(byte);
    }
    // The checksum is the ones' complement of the low byte of the sum of count, address and data.
    // Example: type '0', address 0 and no data give the bytes 03 00 00, sum 3, checksum FC, and
    // the record S0030000FC.
    bytes.push_back(static_cast<char>(~sum & 0xFF));
    std::string record = {'S', type};
    // Each byte becomes two upper-case hex digits, high nibble first.
    for (const char byte : bytes) {
        record.push_back(Digits[static_cast<uint8_t>(byte) >> 4]);
        record.push_back(Digits[static_cast<uint8_t>(byte) & 0xF]);
    }
    return record;
}

inline const std::string DeviceInfoRequest = Bytes({0x02, 0x00, 0x0A, 0x02, 0xFF, 0xFF, 0x00, 0x1E, 0xFF, 0xFF});
inline const std::string VersionRequest = Bytes({0x02, 0x00, 0x0A, 0x02, 0xFF, 0xFF, 0x00, 0x38, 0xFF, 0xFF});
inline const std::string BootloaderRequest = Bytes({0x02, 0x00, 0x0A, 0x02, 0xFF, 0xFF, 0x00, 0x4D, 0xFF, 0xFF});
inline const std::string TerminalRequest = Bytes({0x02, 0x00, 0x0A, 0x02, 0xFF, 0xFF, 0x00, 0x4E, 0xFF, 0xFF});
inline const std::string TerminalProbe = "$RR 13\r";
inline const std::string BootloaderProbe = "\x02S0030000FC\n";

// The message of the device-layer error the call raises.
template <typename Call>
std::string ErrorOf(Call call)
{
    // Only Exception and its subclasses are caught, so any other throw leaves the helper; a call
    // that returns normally yields the text no exception.
    try {
        call();
    } catch (const Exception& error) {
        return error.what();
    }
    return "no exception";
}

// One emulated gateway on its own emulated driver, opened as discovery would.
class GatewayTest : public ::testing::Test
{
protected:
    // The emulated driver becomes the global one before each test, and TearDown clears it so that
    // no later test reaches this fixture's emulator.
    void SetUp() override { SetFtdiDriver(m_driver); }
    void TearDown() override { SetFtdiDriver(nullptr); }

    std::shared_ptr<GatewayEmulator> Attach(GatewayMode mode, GatewayFirmware firmware, GatewayRegisters registers = {},
                                            std::string szName = "Gateway")
    {
        // The bridge serial is fixed, and Open finds this emulator by it; calling Attach again
        // replaces m_emulator.
        m_emulator = std::make_shared<GatewayEmulator>("FT100", "VESK Gateway", mode, firmware, std::move(registers),
                                                       std::move(szName));
        m_driver->Attach(m_emulator);
        return m_emulator;
    }

    // Needs Attach first, since it reads m_emulator's serial number. On a match the transport is
    // also kept in m_protocol; if nothing is listed, the test is marked failed and nullptr is
    // returned, which Make then passes to the device constructor.
    std::shared_ptr<UsbProtocol> Open()
    {
        for (const auto& [key, info] : UsbProtocol::ListDevices()) {
            if (info->serialNumber == m_emulator->SerialNumber()) {
                m_protocol = std::make_shared<UsbProtocol>(info);
                return m_protocol;
            }
        }
        ADD_FAILURE() << "gateway not listed";
        return nullptr;
    }

    std::shared_ptr<UsbGatewayDevice> Make() { return std::make_shared<UsbGatewayDevice>(Open()); }

    // A gateway found in terminal mode with firmware 1.9: the quickest to
    // construct; it rests in application mode afterwards. Its version
    // registers answer once a flash has taken it past 1.9.
    std::shared_ptr<UsbGatewayDevice> MakeQuick()
    {
        Attach(GatewayMode::Terminal, {1, 9, 42}, {{5, 3}, {14, 1}, {15, 0}, {16, 2}});
        return Make();
    }

    // The bytes the host has written to the emulator so far, as one string that may hold NULs.
    std::string HostText() const
    {
        const auto bytes = m_emulator->HostWrites();
        return std::string(bytes.begin(), bytes.end());
    }

    // A missing key yields a default-constructed Value rather than an error.
    static DeviceAttribute::Value ValueOf(const AttributeMap& map, const std::string& key)
    {
        const auto entry = map.find(key);
        return entry == map.end() ? DeviceAttribute::Value() : entry->second->Get();
    }

    // A value that holds no string reads as the marker text, so a test can compare the result
    // directly.
    static std::string TextOf(const AttributeMap& map, const std::string& key)
    {
        const DeviceAttribute::Value value = ValueOf(map, key);
        const auto* text = std::get_if<std::string>(&value);
        return text ? *text : "(not a text)";
    }

    // Another thread can take the transport lock.
    void ExpectLockFree()
    {
        // The lambda captures its own copy of the shared pointer, so the transport stays alive in
        // the other thread; a lock still held after two seconds fails the test through the ASSERT.
        auto pProtocol = m_protocol;
        auto taken = std::async(std::launch::async, [pProtocol] { return pProtocol->Lock() != nullptr; });
        ASSERT_EQ(taken.wait_for(std::chrono::seconds(2)), std::future_status::ready) << "transport lock still held";
        EXPECT_TRUE(taken.get());
    }

    std::shared_ptr<EmulatedFtdiDriver> m_driver = std::make_shared<EmulatedFtdiDriver>();
    // Set by Attach; Open and HostText read it.
    std::shared_ptr<GatewayEmulator> m_emulator;
    // Set by Open; ExpectLockFree uses it.
    std::shared_ptr<UsbProtocol> m_protocol;
};

} // namespace ORV::TestSupport
