/*
 * Checks the gateway packet layer: the static builders that fill a Packet's header, data and
 * trailer, the size limits of each part, and the device's send, receive, transact and register
 * calls against the fixture's emulated bridge. Builder output is compared with expected byte
 * strings. The exchange tests feed bytes into the emulator, run one device call, then compare what
 * the host wrote and what the reply template now holds. Snapshot compares a Packet's raw data and
 * size structs, so a refused or failed call can be shown to have changed nothing at all.
 */
#include "GatewayFixture.h"

#include <DeviceException.h>
#include <Helpers.h>

#include <cstring>
#include <functional>
#include <optional>

using namespace ORV;
using namespace ORV::TestSupport;

namespace {

using Kind = UsbGatewayDevice::TerminalCommand;
using LineKind = UsbGatewayDevice::BootloaderCommand;

// Builds the string from an explicit byte count, so NUL bytes and non-text bytes in binary headers
// are kept instead of ending the string.
std::string PartText(const uint8_t* bytes, uint32_t size)
{
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

// Joins the three parts in wire order, each cut to the length recorded in pSize rather than to a
// terminator.
std::string WireText(const Packet& packet)
{
    return PartText(packet.pData->header, packet.pSize->header) + PartText(packet.pData->data, packet.pSize->data)
        + PartText(packet.pData->trailer, packet.pSize->trailer);
}

// Takes every byte of both structs, including the unused tail of each part buffer, so two equal
// snapshots mean not a single stored byte or size changed.
std::string Snapshot(const Packet& packet)
{
    return std::string(reinterpret_cast<const char*>(packet.pData.get()), sizeof(UsbGatewayDevice::PacketData_t))
        + std::string(reinterpret_cast<const char*>(packet.pSize.get()), sizeof(UsbGatewayDevice::PacketSize_t));
}

// Creates an empty Packet and hands the shared pointer to the builder by reference, so one-line
// lambdas can fill it in place.
std::shared_ptr<Packet> Build(const std::function<void(std::shared_ptr<Packet>&)>& builder)
{
    auto packet = std::make_shared<Packet>();
    builder(packet);
    return packet;
}

// One expected layout for a builder call; the header and trailer are compared exactly, the data
// only when given.
struct BuilderCase
{
    const char* label;
    std::function<void(std::shared_ptr<Packet>&)> builder;
    std::string header;
    std::optional<std::string> data; // a template's data bytes do not matter
    std::string trailer;
    // Checked on its own because a template built from a null pointer records a data size without
    // writing data bytes.
    uint32_t dataSize;
};

TEST(GatewayPacketTest, BuildersLayOutTheWireBytes)
{
    const uint8_t payload[] = {0xFF, 0xFF};
    const std::string line = "S1060000010203F3\n";
    // Binary headers end in the command number and carry the total length in their third byte:
    // request 30 with 2 payload bytes gives 8 + 2 = 10 = 0x0A and ends in 0x1E = 30; template 31
    // of 45 bytes gives 8 + 45 = 53 = 0x35; template 57 of 12 gives 20 = 0x14. A read request
    // takes no value, so 99 never appears. "\x02" "A" is split because one literal "\x02A" would
    // be read as the single hex escape 0x2A.
    const BuilderCase cases[] = {
        {"request 30", [&](auto& p) { UsbGatewayDevice::MakeBinaryCommand(p, 30, payload, 2); },
         Bytes({0x02, 0x00, 0x0A, 0x02, 0xFF, 0xFF, 0x00, 0x1E}), "\xFF\xFF", "", 2},
        {"reply 31 template", [](auto& p) { UsbGatewayDevice::MakeBinaryCommand(p, 31, nullptr, 45); },
         Bytes({0x02, 0x00, 0x35, 0x02, 0xFF, 0xFF, 0x00, 0x1F}), std::nullopt, "", 45},
        {"reply 57 template", [](auto& p) { UsbGatewayDevice::MakeBinaryCommand(p, 57, nullptr, 12); },
         Bytes({0x02, 0x00, 0x14, 0x02, 0xFF, 0xFF, 0x00, 0x39}), std::nullopt, "", 12},
        {"read 13", [](auto& p) { UsbGatewayDevice::MakeTerminalCommand(p, Kind::ReadRequest, 13, 99); }, "$RR ",
         "13", "\r", 2},
        {"write 13 0", [](auto& p) { UsbGatewayDevice::MakeTerminalCommand(p, Kind::WriteRequest, 13, 0); },
         "$RW ", "13 0", "\r", 4},
        {"write -1", [](auto& p) { UsbGatewayDevice::MakeTerminalCommand(p, Kind::WriteRequest, 5, -1); }, "$RW ",
         "5 -1", "\r", 4},
        {"register reply", [](auto& p) { UsbGatewayDevice::MakeTerminalCommand(p, Kind::ReplyTemplate, 13, 0); },
         "$REG,", "", "\r", 0},
        {"bootloader line",
         [&](auto& p) {
             UsbGatewayDevice::MakeBootloaderCommand(p, LineKind::LineRequest, line.data(),
                                                     static_cast<uint32_t>(line.size()));
         },
         "\x02", line, "", static_cast<uint32_t>(line.size())},
        {"bootloader reply",
         [](auto& p) { UsbGatewayDevice::MakeBootloaderCommand(p, LineKind::ReplyTemplate, nullptr, 0); }, "\x02"
                                                                                                            "A",
         "", "\n", 0},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        // A used packet proves that every builder sets all three parts.
        auto packet = Build([](auto& p) {
            const std::string junk(16, 'x');
            p->SetHeader(junk.data(), 16);
            p->SetData(junk.data(), 16);
            p->SetTrailer(junk.data(), 16);
        });
        // Runs the builder over the packet that already holds 16 junk bytes in every part.
        entry.builder(packet);
        EXPECT_EQ(PartText(packet->pData->header, packet->pSize->header), entry.header);
        EXPECT_EQ(PartText(packet->pData->trailer, packet->pSize->trailer), entry.trailer);
        EXPECT_EQ(packet->pSize->data, entry.dataSize);
        if (entry.data) {
            EXPECT_EQ(PartText(packet->pData->data, packet->pSize->data), *entry.data);
        }
        // The total must stay the sum of the three part sizes after every builder.
        EXPECT_EQ(packet->pSize->total, packet->pSize->header + packet->pSize->data + packet->pSize->trailer);
    }
    // The full wire form of request 30 must equal the fixture's DeviceInfoRequest, which is the
    // 10-byte frame the send test expects.
    const auto request = Build([&](auto& p) { UsbGatewayDevice::MakeBinaryCommand(p, 30, payload, 2); });
    EXPECT_EQ(WireText(*request), DeviceInfoRequest);
}

// Enum values outside the known commands, made by casting 3 and 2, are refused with a message that
// carries the number.
TEST(GatewayPacketTest, UnknownKindsAreRefused)
{
    auto packet = std::make_shared<Packet>();
    EXPECT_EQ(ErrorOf([&] {
                  UsbGatewayDevice::MakeTerminalCommand(packet, static_cast<Kind>(3), 13, 0);
              }),
              "Invalid terminal mode command 3");
    EXPECT_EQ(ErrorOf([&] {
                  UsbGatewayDevice::MakeBootloaderCommand(packet, static_cast<LineKind>(2), "x", 1);
              }),
              "Invalid bootloader mode command 2");
}

// The data part takes at most 512 bytes and the header and trailer at most 16 each; one byte more
// throws, and the snapshot shows the packet is untouched.
TEST(GatewayPacketTest, PartLimitsAndSizeOnlyUpdates)
{
    Packet packet;
    const std::string big(600, 'z');
    packet.SetHeader("AB", 2);
    packet.SetData("hello", 5);
    const std::string before = Snapshot(packet);
    EXPECT_EQ(ErrorOf([&] { packet.SetData(big.data(), 513); }),
              "Buffer size is too small to store data");
    EXPECT_EQ(ErrorOf([&] { packet.SetHeader(big.data(), 17); }),
              "Buffer size is too small to store data");
    EXPECT_EQ(ErrorOf([&] { packet.SetTrailer(big.data(), 17); }),
              "Buffer size is too small to store data");
    EXPECT_EQ(Snapshot(packet), before);

    packet.SetData(big.data(), 512);
    // A header of 2 plus data of 512 gives a total of 514.
    EXPECT_EQ(packet.pSize->total, 514u);
    packet.SetData("hi", 2);
    // After 512 'z' bytes, writing "hi" must leave a NUL at index 2, not the old 'z'.
    EXPECT_EQ(PartText(packet.pData->data, 3), std::string("hi\0", 3)) << "the rest of the part is cleared";

    // A null pointer with a size changes only the sizes: data becomes 45 and the total 2 + 45 =
    // 47.
    packet.SetData(nullptr, 45);
    EXPECT_EQ(packet.pSize->data, 45u);
    EXPECT_EQ(packet.pSize->total, 47u);
    EXPECT_EQ(PartText(packet.pData->data, 2), "hi") << "a size-only update keeps the bytes";

    // Dropping the 2-byte header leaves a total of 45 and zeroes the header's first byte.
    packet.ClearHeader();
    EXPECT_EQ(packet.pSize->total, 45u);
    EXPECT_EQ(packet.pData->header[0], 0);

    // A copied Packet shares its buffers, so writing through the copy shows in the original.
    Packet copy = packet;
    copy.SetData("shared", 6);
    EXPECT_EQ(PartText(packet.pData->data, packet.pSize->data), "shared");
}

// Gives each exchange test a device from MakeQuick and a silent emulator with an empty write log,
// so HostText later holds only what the test itself made the device send.
class GatewayExchangeTest : public GatewayTest
{
protected:
    void SetUp() override
    {
        GatewayTest::SetUp();
        m_device = MakeQuick();
        m_emulator->SetSilent(true);
        m_emulator->ClearHostWrites();
    }

    std::shared_ptr<UsbGatewayDevice> m_device;
};

// SendPacket returns the bytes written and sets the rate given to it each time: 10 for the binary
// request, and 1 + 11 = 12 for the bootloader line with its 0x02 header.
TEST_F(GatewayExchangeTest, SendPacketWritesTheFrameAtTheGivenRate)
{
    const uint8_t payload[] = {0xFF, 0xFF};
    auto request = Build([&](auto& p) { UsbGatewayDevice::MakeBinaryCommand(p, 30, payload, 2); });
    EXPECT_EQ(m_device->SendPacket(request, 115200), 10u);
    EXPECT_EQ(HostText(), DeviceInfoRequest);
    EXPECT_EQ(m_emulator->BaudRate(), 115200u);

    m_emulator->ClearHostWrites();
    const std::string line = "S9030000FC\n";
    auto lineRequest = Build([&](auto& p) {
        UsbGatewayDevice::MakeBootloaderCommand(p, LineKind::LineRequest, line.data(), 11);
    });
    EXPECT_EQ(m_device->SendPacket(lineRequest, 38400), 12u);
    EXPECT_EQ(HostText(), "\x02" + line);
    EXPECT_EQ(m_emulator->BaudRate(), 38400u);
}

enum class TemplateKind { Register, DeviceInfo };

// One receive scenario: the bytes the emulator sends, the count ReceivePacket should return, the
// data it should hold, and an exception message if one is expected instead.
struct ReceiveCase
{
    const char* label;
    TemplateKind kind;
    std::string arriving;
    uint32_t accepted;
    std::string data;
    std::string error;
};

TEST_F(GatewayExchangeTest, ReceiveRules)
{
    const std::string reply31 = Bytes({0x02, 0x00, 0x35, 0x02, 0xFF, 0xFF, 0x00, 0x1F});
    const std::string name(45, 'n');
    // Text replies take their data up to the "\r" trailer: "13,7" gives 4, only the first of two
    // replies is taken, and noise, a broken "$RE" or an echoed request before "$REG," is skipped.
    // 512 data bytes fit, 513 throw, and an empty payload or a missing trailer returns 0. A binary
    // reply takes the 45 bytes its template reserved and ignores bytes before the header and after
    // the data.
    const ReceiveCase cases[] = {
        {"noise before the header", TemplateKind::Register, "\x01zz$RE$REG,13,7\r", 4, "13,7", ""},
        {"first of two headers", TemplateKind::Register, "$REG,1,2\r$REG,3,4\r", 3, "1,2", ""},
        {"echo before the reply", TemplateKind::Register, "$RR 13\r$REG,13,7\r", 4, "13,7", ""},
        {"512 data bytes", TemplateKind::Register, "$REG," + std::string(512, 'd') + "\r", 512,
         std::string(512, 'd'), ""},
        {"513 data bytes", TemplateKind::Register, "$REG," + std::string(513, 'd') + "\r", 0, "",
         "Buffer size is too small to store data"},
        {"empty payload", TemplateKind::Register, "$REG,\r", 0, "", ""},
        {"no trailer", TemplateKind::Register, "$REG,13,7", 0, "", ""},
        {"nothing", TemplateKind::Register, "", 0, "", ""},
        {"full binary reply and more", TemplateKind::DeviceInfo, "x" + reply31 + name + "tail", 45, name, ""},
        {"partial binary reply", TemplateKind::DeviceInfo, reply31 + name.substr(0, 20), 0, "", ""},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        auto reply = Build([&](auto& p) {
            if (entry.kind == TemplateKind::Register) {
                UsbGatewayDevice::MakeTerminalCommand(p, Kind::ReplyTemplate, 0, 0);
            } else {
                UsbGatewayDevice::MakeBinaryCommand(p, 31, nullptr, 45);
            }
        });
        // Taken before the receive, to show that a receive returning 0 leaves the template
        // untouched.
        const std::string before = Snapshot(*reply);
        m_emulator->SendToHost(entry.arriving.data(), entry.arriving.size());
        uint32_t accepted = 0;
        const std::string error = ErrorOf([&] { accepted = m_device->ReceivePacket(reply, 115200); });
        if (!entry.error.empty()) {
            EXPECT_EQ(error, entry.error);
            continue;
        }
        EXPECT_EQ(error, "no exception");
        EXPECT_EQ(accepted, entry.accepted);
        if (accepted == 0) {
            EXPECT_EQ(Snapshot(*reply), before) << "a failed receive leaves the template as it was";
        } else {
            EXPECT_EQ(PartText(reply->pData->data, reply->pSize->data), entry.data);
        }
    }
}

// With one truncated answer the first exchange fails, so Transact sends the request again and the
// second full reply fills all 45 data bytes.
TEST_F(GatewayExchangeTest, PartialReplyLeavesTheTemplateForALaterAttempt)
{
    m_emulator->SetSilent(false);
    m_emulator->SetTruncatedAnswers(1);
    const uint8_t payload[] = {0xFF, 0xFF};
    auto request = Build([&](auto& p) { UsbGatewayDevice::MakeBinaryCommand(p, 30, payload, 2); });
    auto reply = Build([](auto& p) { UsbGatewayDevice::MakeBinaryCommand(p, 31, nullptr, 45); });
    EXPECT_EQ(m_device->Transact(request, reply, 115200, 2000), 45u);
    EXPECT_EQ(PartText(reply->pData->data, 7), "Gateway");
    EXPECT_EQ(HostText(), DeviceInfoRequest + DeviceInfoRequest);
}

TEST_F(GatewayExchangeTest, TransactAttempts)
{
    const uint8_t payload[] = {0xFF, 0xFF};
    auto request = Build([&](auto& p) { UsbGatewayDevice::MakeBinaryCommand(p, 30, payload, 2); });
    auto reply = Build([](auto& p) { UsbGatewayDevice::MakeBinaryCommand(p, 31, nullptr, 45); });

    // The baseline: one read window of the silent device, measured here.
    int64_t start = NowMs();
    // A silent device makes this one read window; its measured length is the baseline for the
    // timing checks below.
    EXPECT_EQ(m_device->ReceivePacket(reply, 115200), 0u);
    const int64_t window = NowMs() - start;

    m_driver->ResetCallCounts();
    start = NowMs();
    // With a time limit of 0, Transact sends once and reads once.
    EXPECT_EQ(m_device->Transact(request, reply, 115200, 0), 0u);
    const int64_t once = NowMs() - start;
    EXPECT_EQ(HostText(), DeviceInfoRequest) << "a time limit of 0 sends once";
    EXPECT_EQ(m_driver->CallCount(FtOperation::Write), 1);
    EXPECT_GE(once, 450) << "one read window";
    // A retry pause would add 250 ms, a second read window 500 ms.
    EXPECT_LT(once, window + 125) << "no pause and no second read window";

    m_emulator->ClearHostWrites();
    EXPECT_EQ(m_device->Transact(request, reply, 115200, 1000), 0u);
    // With 1000 ms the silent device gets at least two sends; the first 20 bytes are two whole
    // 10-byte requests.
    EXPECT_GE(HostText().size(), 2 * DeviceInfoRequest.size()) << "a silent device gets the request again";
    EXPECT_EQ(HostText().substr(0, 20), DeviceInfoRequest + DeviceInfoRequest);
}

// A write budget of 3 lets only 3 of the 10 bytes out, and Transact turns the short send into an
// exception.
TEST_F(GatewayExchangeTest, ShortSendRaises)
{
    m_emulator->SetWriteBudget(3);
    const uint8_t payload[] = {0xFF, 0xFF};
    auto request = Build([&](auto& p) { UsbGatewayDevice::MakeBinaryCommand(p, 30, payload, 2); });
    auto reply = Build([](auto& p) { UsbGatewayDevice::MakeBinaryCommand(p, 31, nullptr, 45); });
    EXPECT_EQ(ErrorOf([&] { m_device->Transact(request, reply, 115200, 2000); }),
              "Failed to send packet to the device");
    EXPECT_EQ(HostText(), DeviceInfoRequest.substr(0, 3));
}

// One register reply: the groups RegisterReplyPattern must give, the register asked for, and the
// value ReadRegister must return, or none if it must throw.
struct RegisterCase
{
    const char* label;
    std::string data;
    std::vector<std::string> groups;
    int32_t registerNumber;
    std::optional<int32_t> value;
};

// The splitter and the register read that builds on it, one table.
TEST_F(GatewayExchangeTest, RegisterRepliesSplitAndConvert)
{
    m_emulator->SetSilent(false);
    // The last comma splits the groups, so "1,2,3" gives "1,2" and "3". Leading zeros, a leading
    // blank and trailing letters still give 5 and 7, while a reply for register 6 to a request for
    // 5, an empty value, letters only, or a value beyond int32 throw. Data with NUL bytes is split
    // into runs, and the first run that holds a comma is used: "ab" is skipped and "5,7" taken.
    const RegisterCase cases[] = {
        {"13,0", "13,0", {"13", "0"}, 13, 0},
        {"1,2,3", "1,2,3", {"1,2", "3"}, 1, 3},
        {"13,", "13,", {"13", ""}, 13, std::nullopt},
        {",7", ",7", {"", "7"}, 5, std::nullopt},
        {"no comma", "137", {}, 13, std::nullopt},
        {"empty", "", {}, 5, std::nullopt},
        {"05,7", "05,7", {"05", "7"}, 5, 7},
        {"blank and letters", " 05,7abc", {" 05", "7abc"}, 5, 7},
        {"another register", "6,7", {"6", "7"}, 5, std::nullopt},
        {"letters only", "5,x", {"5", "x"}, 5, std::nullopt},
        {"beyond 32 bits", "5,2147483648", {"5", "2147483648"}, 5, std::nullopt},
        {"beyond 64 bits", "5,99999999999999999999", {"5", "99999999999999999999"}, 5, std::nullopt},
        {"lowest 32-bit value", "5,-2147483648", {"5", "-2147483648"}, 5, INT32_MIN},
        {"runs at NUL bytes", std::string("ab\0" "5,7\0" "9,9", 10), {"5", "7"}, 5, 7},
        {"run without a comma first", std::string("5\0" "6,8", 5), {"6", "8"}, 6, 8},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        EXPECT_EQ(UsbGatewayDevice::RegexGroups(entry.data, RegisterReplyPattern), entry.groups);
        // The emulator answers a read of this register with exactly this data.
        m_emulator->SetRegisterReply(entry.registerNumber, entry.data);
        if (entry.value) {
            EXPECT_EQ(m_device->ReadRegister(entry.registerNumber), *entry.value);
        } else {
            EXPECT_EQ(ErrorOf([&] { m_device->ReadRegister(entry.registerNumber); }),
                      "Unexpected response from device");
        }
    }
}

TEST_F(GatewayExchangeTest, WriteRegisterNeedsTheValueEchoed)
{
    m_emulator->SetSilent(false);
    // A write succeeds only when the device echoes the written value, and the value is returned;
    // -1 goes out as "$RW 20 -1\r" and reads back as -1.
    EXPECT_EQ(m_device->WriteRegister(20, 7), 7);
    m_emulator->ClearHostWrites();
    EXPECT_EQ(m_device->WriteRegister(20, -1), -1);
    EXPECT_EQ(HostText(), "$RW 20 -1\r");
    EXPECT_EQ(m_device->ReadRegister(20), -1);
    m_emulator->SetRegisterReply(20, "20,8");
    // After the emulator is made to answer "20,8", writing 7 no longer sees 7 echoed and throws.
    EXPECT_EQ(ErrorOf([&] { m_device->WriteRegister(20, 7); }), "Unexpected response from device");
}

} // namespace
