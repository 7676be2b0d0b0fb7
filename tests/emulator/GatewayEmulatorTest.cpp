#include <EmulatedFtdiDriver.h>
#include <GatewayEmulator.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace ORV;

namespace {

const std::string DeviceInfoRequest("\x02\x00\x0A\x02\xFF\xFF\x00\x1E\xFF\xFF", 10);
const std::string DeviceInfoReplyHeader("\x02\x00\x35\x02\xFF\xFF\x00\x1F", 8);

// Talks to the emulator through the driver, as the transport does.
class GatewayEmulatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_driver->Attach(m_gateway);
        ASSERT_EQ(m_driver->FtOpenBySerial("FT1", FtOpenBySerialNumber, &m_handle), FtOk);
    }

    void Send(const std::string& bytes, uint32_t baud)
    {
        ASSERT_EQ(m_driver->FtSetBaudRate(m_handle, baud), FtOk);
        uint32_t written = 0;
        ASSERT_EQ(m_driver->FtWrite(m_handle, bytes.data(), static_cast<uint32_t>(bytes.size()), &written), FtOk);
        ASSERT_EQ(written, bytes.size());
    }

    // What one read window (25 ms) brings.
    std::string ReadWindow()
    {
        char buffer[1024];
        uint32_t got = 0;
        EXPECT_EQ(m_driver->FtRead(m_handle, buffer, sizeof(buffer), &got), FtOk);
        return std::string(buffer, got);
    }

    std::shared_ptr<EmulatedFtdiDriver> m_driver = std::make_shared<EmulatedFtdiDriver>();
    std::shared_ptr<GatewayEmulator> m_gateway = std::make_shared<GatewayEmulator>(
        "FT1", "VESK Gateway", GatewayMode::Application, GatewayFirmware{1, 10, 0x0102}, GatewayRegisters{{5, 3}},
        "Name");
    FtHandle m_handle = nullptr;
};

TEST_F(GatewayEmulatorTest, BytesAtTheWrongRateAreGarbage)
{
    Send(DeviceInfoRequest, 38400);
    EXPECT_EQ(ReadWindow(), "");
    Send(DeviceInfoRequest, 115200);
    const std::string reply = ReadWindow();
    ASSERT_EQ(reply.size(), 53u);
    EXPECT_EQ(reply.substr(0, 8), DeviceInfoReplyHeader);
    EXPECT_EQ(reply.substr(8, 5), std::string("Name\0", 5));
}

TEST_F(GatewayEmulatorTest, ModesFollowTheSwitchingCommands)
{
    Send(std::string("\x02\x00\x0A\x02\xFF\xFF\x00\x4E\xFF\xFF", 10), 115200);
    EXPECT_EQ(m_gateway->Mode(), GatewayMode::Terminal);
    Send("$RR 5\r", 115200);
    EXPECT_EQ(ReadWindow(), "$REG,5,3\r");
    Send("$RR 99\r", 115200);
    EXPECT_EQ(ReadWindow(), "") << "an unknown register is not answered";
    Send("$RW 13 0\r", 115200);
    EXPECT_EQ(ReadWindow(), "$REG,13,0\r");
    EXPECT_EQ(m_gateway->Mode(), GatewayMode::Application);
    Send(std::string("\x02\x00\x0A\x02\xFF\xFF\x00\x4D\xFF\xFF", 10), 115200);
    EXPECT_EQ(m_gateway->Mode(), GatewayMode::Bootloader);
    Send("\x02S1070000010203F2\n", 38400);
    EXPECT_EQ(ReadWindow(), "\x02" "A.\n");
    Send("\x02S9030000FC\n", 38400);
    EXPECT_EQ(ReadWindow(), "\x02" "A.\n");
    EXPECT_EQ(m_gateway->Mode(), GatewayMode::Application) << "a complete image leaves the bootloader";
    EXPECT_EQ(m_gateway->ImageLines().size(), 2u);
}

TEST_F(GatewayEmulatorTest, AnImageHeaderCanGiveTheVersion)
{
    // The header record's data reads "2.1.7".
    const std::string image[] = {"\x02S0080000322E312E3701\n", "\x02S1070000010203F2\n", "\x02S9030000FC\n"};
    for (const bool fFromHeader : {false, true}) {
        SCOPED_TRACE(fFromHeader);
        m_gateway->SetVersionFromImageHeader(fFromHeader);
        Send(std::string("\x02\x00\x0A\x02\xFF\xFF\x00\x4D\xFF\xFF", 10), 115200);
        ASSERT_EQ(m_gateway->Mode(), GatewayMode::Bootloader);
        for (const std::string& line : image) {
            Send(line, 38400);
            EXPECT_EQ(ReadWindow(), "\x02" "A.\n");
        }
        ASSERT_EQ(m_gateway->Mode(), GatewayMode::Application);
        const GatewayFirmware firmware = m_gateway->Firmware();
        EXPECT_EQ(firmware.major, fFromHeader ? 2 : 1);
        EXPECT_EQ(firmware.minor, fFromHeader ? 1 : 10);
        EXPECT_EQ(firmware.serial, 0x0102);
        Send(std::string("\x02\x00\x0A\x02\xFF\xFF\x00\x4E\xFF\xFF", 10), 115200);
        Send("$RR 5\r", 115200);
        EXPECT_EQ(ReadWindow(), fFromHeader ? "$REG,5,7\r" : "$REG,5,3\r");
        Send("$RW 13 0\r", 115200);
        EXPECT_EQ(ReadWindow(), "$REG,13,0\r");
    }
}

TEST_F(GatewayEmulatorTest, WireTimeModelDelaysTheAnswer)
{
    m_gateway->SetWireTimeModel(true);
    const auto start = std::chrono::steady_clock::now();
    Send(DeviceInfoRequest, 115200);
    std::string reply;
    while (reply.empty()) {
        reply = ReadWindow();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // 63 bytes of 10 bits at 115200 baud, then the 16 ms latency timer; it
    // arrives within the read window that contains that moment.
    EXPECT_GE(elapsed, std::chrono::microseconds(5469 + 16000));
    EXPECT_LT(elapsed, std::chrono::seconds(1));
    EXPECT_EQ(reply.size(), 53u);
}

TEST_F(GatewayEmulatorTest, HeldAnswersWaitForTheRelease)
{
    m_gateway->HoldAnswers(true);
    Send(DeviceInfoRequest, 115200);
    EXPECT_TRUE(m_gateway->WaitForHeldAnswers(1, 1000));
    EXPECT_EQ(ReadWindow(), "");
    m_gateway->ReleaseHeldAnswers();
    EXPECT_EQ(ReadWindow().size(), 53u);
    Send(DeviceInfoRequest, 115200);
    EXPECT_EQ(m_gateway->HeldAnswerCount(), 1u) << "holding goes on after a release";
    m_gateway->HoldAnswers(false);
    EXPECT_EQ(ReadWindow().size(), 53u);
    EXPECT_FALSE(m_gateway->WaitForHeldAnswers(1, 10));
}

TEST_F(GatewayEmulatorTest, FaultsShapeTheAnswers)
{
    m_gateway->SetNoise("~~");
    m_gateway->SetEcho(true);
    Send(DeviceInfoRequest, 115200);
    const std::string reply = ReadWindow();
    EXPECT_EQ(reply.substr(0, 2 + 10), "~~" + DeviceInfoRequest);
    EXPECT_EQ(reply.size(), 2u + 10u + 53u);

    m_gateway->SetNoise("");
    m_gateway->SetEcho(false);
    m_gateway->SetTruncatedAnswers(1);
    Send(DeviceInfoRequest, 115200);
    EXPECT_EQ(ReadWindow().size(), 26u);
    Send(DeviceInfoRequest, 115200);
    EXPECT_EQ(ReadWindow().size(), 53u);

    m_gateway->SetSilent(true);
    Send(DeviceInfoRequest, 115200);
    EXPECT_EQ(ReadWindow(), "");
}

TEST_F(GatewayEmulatorTest, WriteBudgetStallsTheBridge)
{
    m_gateway->SetWriteBudget(4);
    uint32_t written = 0;
    ASSERT_EQ(m_driver->FtWrite(m_handle, DeviceInfoRequest.data(), 10, &written), FtOk);
    EXPECT_EQ(written, 4u);
    ASSERT_EQ(m_driver->FtWrite(m_handle, DeviceInfoRequest.data() + 4, 6, &written), FtOk);
    EXPECT_EQ(written, 0u);
    m_gateway->SetWriteBudget();
    ASSERT_EQ(m_driver->FtWrite(m_handle, DeviceInfoRequest.data() + 4, 6, &written), FtOk);
    EXPECT_EQ(written, 6u);
}

} // namespace
