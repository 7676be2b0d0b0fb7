/*
 * Drives the gateway emulator only through EmulatedFtdiDriver calls, as a host's transport would.
 * The fixture attaches the emulator, opens it by serial, sets 8N1 without flow control and 25 ms
 * timeouts; each test then writes requests at a chosen baud rate and reads what one read window
 * brings back. The tests cover how each mode parses and answers requests, the switches between
 * application, terminal and bootloader modes, the deaf spells after a switch and after an image,
 * and the faults, delays, holds and budgets the emulator can be armed with. Many tests sleep for
 * fixed times, so their results rest on the emulator's timing windows.
 */
#include <EmulatedFtdiDriver.h>
#include <GatewayEmulator.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace ORV;

namespace {

// Built with an explicit length so the embedded zero bytes stay in the string; constructing from
// the char pointer alone would stop at the first NUL.
const std::string DeviceInfoRequest("\x02\x00\x0A\x02\xFF\xFF\x00\x1E\xFF\xFF", 10);
// The first 8 bytes every 53-byte device info reply is checked against.
const std::string DeviceInfoReplyHeader("\x02\x00\x35\x02\xFF\xFF\x00\x1F", 8);
const std::string BootloaderCommand("\x02\x00\x0A\x02\xFF\xFF\x00\x4D\xFF\xFF", 10);
const std::string TerminalCommand("\x02\x00\x0A\x02\xFF\xFF\x00\x4E\xFF\xFF", 10);

// Talks to the emulator through the driver, as the transport does.
class GatewayEmulatorTest : public ::testing::Test
{
protected:
    // The members are initialized before SetUp runs, so driver and gateway exist here; a failed
    // ASSERT returns from SetUp and gtest then skips the test body.
    void SetUp() override
    {
        m_driver->Attach(m_gateway);
        // Must follow Attach; "FT1" is the serial the gateway is constructed with below.
        ASSERT_EQ(m_driver->FtOpenBySerial("FT1", FtOpenBySerialNumber, &m_handle), FtOk);
        // Flow control and line format are set to what the gateway hears; the 8N1 test shows any
        // other setting gets no answer.
        ASSERT_EQ(m_driver->FtSetFlowControl(m_handle, 0, 0, 0), FtOk);
        ASSERT_EQ(m_driver->FtSetLineFormat(m_handle, 8, 0, 0), FtOk);
        // The read timeout of 25 ms is what makes one FtRead a read window.
        ASSERT_EQ(m_driver->FtSetTimeouts(m_handle, 25, 25), FtOk);
    }

    // Sets the baud rate before every write because the gateway judges bytes by the rate they
    // arrive at: the same request at 38400 gets no answer in application mode.
    void Send(const std::string& bytes, uint32_t baud)
    {
        ASSERT_EQ(m_driver->FtSetBaudRate(m_handle, baud), FtOk);
        uint32_t written = 0;
        ASSERT_EQ(m_driver->FtWrite(m_handle, bytes.data(), static_cast<uint32_t>(bytes.size()), &written), FtOk);
        // Fails the test if only part was taken, so a write budget cannot be tested through Send;
        // WriteBudgetStallsTheBridge calls FtWrite itself.
        ASSERT_EQ(written, bytes.size());
    }

    // What one read window (25 ms) brings.
    std::string ReadWindow()
    {
        // 1024 bytes is far more than a 53-byte reply plus echo and noise, so one read takes all a
        // window brings.
        char buffer[1024];
        uint32_t got = 0;
        EXPECT_EQ(m_driver->FtRead(m_handle, buffer, sizeof(buffer), &got), FtOk);
        // Uses the reported count, so NUL bytes in a reply are kept and an empty window gives "".
        return std::string(buffer, got);
    }

    // Sends the request again every read window until it is answered, as
    // the host's retries do while the gateway is busy.
    std::string AnswerTo(const std::string& request, uint32_t baud)
    {
        // Each pass costs one write and one 25 ms window; after 10 s it gives up with "", which
        // the caller's expectation then reports.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            Send(request, baud);
            const std::string answer = ReadWindow();
            if (!answer.empty())
                return answer;
        }
        return "";
    }

    // Default member initializers give every test a fresh driver and gateway.
    std::shared_ptr<EmulatedFtdiDriver> m_driver = std::make_shared<EmulatedFtdiDriver>();
    // Tests read register 5 back as 3 and check serial 0x0102 after a flash; "Name" with a
    // trailing NUL appears at offset 8 of the device info reply.
    std::shared_ptr<GatewayEmulator> m_gateway = std::make_shared<GatewayEmulator>(
        "FT1", "VESK Gateway", GatewayMode::Application, GatewayFirmware{1, 10, 0x0102}, GatewayRegisters{{5, 3}},
        "Name");
    FtHandle m_handle = nullptr;
};

TEST_F(GatewayEmulatorTest, BytesAtTheWrongRateAreGarbage)
{
    // The same bytes are sent at two rates: only the second, at 115200, is answered.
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
    // Walks Application, Terminal, Application, Bootloader and back to Application; AnswerTo
    // follows each switch because the gateway is briefly deaf after one.
    Send(std::string("\x02\x00\x0A\x02\xFF\xFF\x00\x4E\xFF\xFF", 10), 115200);
    EXPECT_EQ(m_gateway->Mode(), GatewayMode::Terminal);
    EXPECT_EQ(AnswerTo("$RR 5\r", 115200), "$REG,5,3\r");
    Send("$RR 99\r", 115200);
    EXPECT_EQ(ReadWindow(), "") << "an unknown register is not answered";
    // In terminal mode this write is answered like a register read and returns the gateway to
    // application mode.
    Send("$RW 13 0\r", 115200);
    EXPECT_EQ(ReadWindow(), "$REG,13,0\r");
    EXPECT_EQ(m_gateway->Mode(), GatewayMode::Application);
    EXPECT_EQ(AnswerTo(DeviceInfoRequest, 115200).size(), 53u);
    Send(std::string("\x02\x00\x0A\x02\xFF\xFF\x00\x4D\xFF\xFF", 10), 115200);
    EXPECT_EQ(m_gateway->Mode(), GatewayMode::Bootloader);
    // Bootloader lines go at 38400, each starting with 0x02 and ending in a line feed; "A."
    // between 0x02 and '\n' acknowledges a line.
    EXPECT_EQ(AnswerTo("\x02S1060000010203F3\n", 38400), "\x02" "A.\n");
    Send("\x02S9030000FC\n", 38400);
    EXPECT_EQ(ReadWindow(), "\x02" "A.\n");
    // Both the data record and the end record are kept as image lines.
    EXPECT_EQ(m_gateway->ImageLines().size(), 2u);
    // Quiet for the host's pause after the image, so the restart is not held.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_EQ(AnswerTo(DeviceInfoRequest, 115200).size(), 53u) << "a complete image leaves the bootloader";
    EXPECT_EQ(m_gateway->Mode(), GatewayMode::Application);
}

// A switching command is followed by a moment in which the gateway hears nothing.
TEST_F(GatewayEmulatorTest, BytesDuringAModeChangeAreLostAndCounted)
{
    // The second Send comes right after the switch and is counted as one missed write; the copy
    // sent 250 ms later is answered and does not change the count.
    Send(std::string("\x02\x00\x0A\x02\xFF\xFF\x00\x4E\xFF\xFF", 10), 115200);
    Send("$RR 5\r", 115200);
    EXPECT_EQ(ReadWindow(), "");
    EXPECT_EQ(m_gateway->MissedWrites(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    Send("$RR 5\r", 115200);
    EXPECT_EQ(ReadWindow(), "$REG,5,3\r") << "the change is over within the host's 250 ms pause";
    EXPECT_EQ(m_gateway->MissedWrites(), 1);
}

// After the image the gateway restarts; a host talking early in the restart
// keeps it in its bootloader, one that waits finds the new application.
TEST_F(GatewayEmulatorTest, RestartAfterTheImageHoldsInTheBootloaderWhenSpokenToEarly)
{
    // Both passes share one gateway, so the late pass begins from the bootloader the early pass
    // left it in.
    for (const bool fEarly : {true, false}) {
        Send(std::string("\x02\x00\x0A\x02\xFF\xFF\x00\x4D\xFF\xFF", 10), 115200);
        ASSERT_EQ(AnswerTo("\x02S0030000FC\n", 38400), "\x02" "A.\n") << fEarly;
        // Set after the header record and before the end record, so the version applies to the
        // restart the end record starts.
        m_gateway->SetFirmwareAfterFlash({2, 0, 7});
        Send("\x02S9030000FC\n", 38400);
        ASSERT_EQ(ReadWindow(), "\x02" "A.\n") << fEarly;
        if (fEarly) {
            // A device info request sent right after the end record holds the restart: the gateway
            // stays in its bootloader and still acknowledges lines.
            Send(DeviceInfoRequest, 115200);
            EXPECT_EQ(AnswerTo("\x02S0030000FC\n", 38400), "\x02" "A.\n");
            EXPECT_EQ(m_gateway->Mode(), GatewayMode::Bootloader);
        } else {
            // Past the restart the gateway runs the new application, with major version 2 from
            // SetFirmwareAfterFlash.
            std::this_thread::sleep_for(std::chrono::milliseconds(2000));
            EXPECT_EQ(m_gateway->Mode(), GatewayMode::Application);
            EXPECT_EQ(m_gateway->Firmware().major, 2);
            EXPECT_EQ(AnswerTo(DeviceInfoRequest, 115200).size(), 53u);
        }
    }
}

// Silent after its image, the gateway still restarts: once the silence
// ends, it answers as its new application.
TEST_F(GatewayEmulatorTest, AGatewaySilentAfterTheImageRestartsMeanwhile)
{
    // Both switches are set before the bootloader is entered.
    m_gateway->SetSilentAfterImage(true);
    m_gateway->SetFirmwareAfterFlash({2, 0, 7});
    Send(BootloaderCommand, 115200);
    ASSERT_EQ(AnswerTo("\x02S0030000FC\n", 38400), "\x02" "A.\n");
    Send("\x02S9030000FC\n", 38400);
    ASSERT_EQ(ReadWindow(), "\x02" "A.\n");
    // Past the hold window, and past the application's start.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    // Sent only after the hold window, so it cannot hold the restart; the next request finds the
    // application but gets no reply while silence is on.
    Send(DeviceInfoRequest, 115200);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    Send(DeviceInfoRequest, 115200);
    EXPECT_EQ(ReadWindow(), "") << "silent while the switch is on";
    EXPECT_EQ(m_gateway->Mode(), GatewayMode::Application);
    m_gateway->SetSilentAfterImage(false);
    EXPECT_EQ(AnswerTo(DeviceInfoRequest, 115200).size(), 53u);
    EXPECT_EQ(m_gateway->Firmware().major, 2);
}

TEST_F(GatewayEmulatorTest, AFaultAfterAnAnswerFollowsEachOfTheAnswersItWasArmedFor)
{
    // Arms an FtIoError on the Read that follows each of the first 2 answers to DeviceInfoRequest.
    m_gateway->FailAfterAnswering(DeviceInfoRequest, FtOperation::Read, FtIoError, 2);
    for (int answer = 1; answer <= 3; ++answer) {
        Send(DeviceInfoRequest, 115200);
        char buffer[1024];
        uint32_t got = 0;
        // Answers 1 and 2 make the next read fail, answer 3 does not; the second read in every
        // pass succeeds, so each answer fails one read.
        EXPECT_EQ(m_driver->FtRead(m_handle, buffer, sizeof(buffer), &got), answer <= 2 ? FtIoError : FtOk)
            << "the read after answer " << answer;
        EXPECT_EQ(m_driver->FtRead(m_handle, buffer, sizeof(buffer), &got), FtOk) << "one read fails per answer";
    }
}

// The gateway's UART runs 8N1 without flow control; other settings garble every byte.
TEST_F(GatewayEmulatorTest, OnlyEightDataBitsNoParityOneStopBitAndNoFlowControlAreHeard)
{
    // Raw values handed to FtSetLineFormat and FtSetFlowControl; 0x11 and 0x13 are the XON and
    // XOFF characters.
    struct Setting
    {
        const char* name;
        uint8_t wordLength;
        uint8_t stopBits;
        uint8_t parity;
        uint16_t flowControl;
    };
    const Setting settings[] = {
        {"7 data bits", 7, 0, 0, 0}, {"2 stop bits", 8, 2, 0, 0},       {"even parity", 8, 0, 2, 0},
        {"RTS/CTS", 8, 0, 0, 0x0100}, {"DTR/DSR", 8, 0, 0, 0x0200},     {"XON/XOFF", 8, 0, 0, 0x0400},
    };
    // After each setting the line is put back to 8N1 without flow control and answered again, so
    // the empty read comes from the setting alone.
    for (const Setting& setting : settings) {
        ASSERT_EQ(m_driver->FtSetLineFormat(m_handle, setting.wordLength, setting.stopBits, setting.parity), FtOk);
        ASSERT_EQ(m_driver->FtSetFlowControl(m_handle, setting.flowControl, 0x11, 0x13), FtOk);
        Send(DeviceInfoRequest, 115200);
        EXPECT_EQ(ReadWindow(), "") << setting.name;
        ASSERT_EQ(m_driver->FtSetLineFormat(m_handle, 8, 0, 0), FtOk);
        ASSERT_EQ(m_driver->FtSetFlowControl(m_handle, 0, 0, 0), FtOk);
        Send(DeviceInfoRequest, 115200);
        EXPECT_EQ(ReadWindow().size(), 53u) << setting.name;
    }
}

// The line settings live in the chip: a device another program used keeps
// its settings, and they outlive a close.
TEST(EmulatedFtdiDeviceTest, LineSettingsOutliveACloseAndStartForeign)
{
    // Outside the fixture nothing has set the line, so the new gateway does not start at 8N1
    // without flow control.
    auto driver = std::make_shared<EmulatedFtdiDriver>();
    auto gateway = std::make_shared<GatewayEmulator>("FT2", "VESK Gateway", GatewayMode::Application,
                                                     GatewayFirmware{1, 10, 1}, GatewayRegisters{}, "Name");
    driver->Attach(gateway);
    EXPECT_FALSE(gateway->LineSettings().Is8N1WithoutFlowControl());
    FtHandle handle = nullptr;
    ASSERT_EQ(driver->FtOpenBySerial("FT2", FtOpenBySerialNumber, &handle), FtOk);
    ASSERT_EQ(driver->FtSetLineFormat(handle, 8, 0, 0), FtOk);
    ASSERT_EQ(driver->FtSetFlowControl(handle, 0, 0, 0), FtOk);
    ASSERT_EQ(driver->FtSetTransferSizes(handle, 4096, 1024), FtOk);
    ASSERT_EQ(driver->FtSetTimeouts(handle, 30, 40), FtOk);
    const EmulatedLineSettings set = gateway->LineSettings();
    EXPECT_EQ(set.receiveSize, 4096u);
    EXPECT_EQ(set.transmitSize, 1024u);
    EXPECT_EQ(set.readTimeoutMs, 30u);
    EXPECT_EQ(set.writeTimeoutMs, 40u);
    ASSERT_EQ(driver->FtClose(handle), FtOk);
    // After close and reopen the format and flow control stay, the transfer sizes are back to 0
    // and both timeouts read 500 instead of 30 and 40.
    ASSERT_EQ(driver->FtOpenBySerial("FT2", FtOpenBySerialNumber, &handle), FtOk);
    const EmulatedLineSettings reopened = gateway->LineSettings();
    EXPECT_TRUE(reopened.Is8N1WithoutFlowControl());
    EXPECT_EQ(reopened.receiveSize, 0u) << "transfer sizes belong to the handle";
    EXPECT_EQ(reopened.readTimeoutMs, 500u);
    EXPECT_EQ(reopened.writeTimeoutMs, 500u);
}

// One parameter case: name becomes the test suffix, line is sent after 0x02, and answer is
// expected between 0x02 and a line feed.
struct BootloaderLine
{
    const char* name;
    std::string line;
    std::string answer;
};

// Found by gtest through argument-dependent lookup, so failure messages name the case instead of
// dumping its bytes.
void PrintTo(const BootloaderLine& entry, std::ostream* os)
{
    *os << entry.name;
}

// Lines the bootloader takes, blank ones included, are acknowledged with "A."; any it rejects get
// "A?". WrongChecksum differs from DataRecord only in its last hex digit.
const BootloaderLine BootloaderLines[] = {
    {"DataRecord", "S1060000010203F3\n", "A."},
    {"LowerCaseHex", "S1060000010203f3\n", "A."},
    {"CarriageReturnBeforeTheLineFeed", "S1060000010203F3\r\n", "A."},
    {"BlankLine", "\n", "A."},
    {"BlankLineWithCarriageReturn", "\r\n", "A."},
    {"ThreeByteAddress", "S2060000000102F6\n", "A."},
    {"WrongChecksum", "S1060000010203F2\n", "A?"},
    {"CountTooLarge", "S1070000010203F2\n", "A?"},
    {"CountBelowTheAddress", "S10200FD\n", "A?"},
    {"ReservedType", "S4060000010203F3\n", "A?"},
    {"NotHex", "S10600000102G3F3\n", "A?"},
    {"OddLength", "S1060000010203F\n", "A?"},
    {"NoRecord", "hello\n", "A?"},
};

// Reuses the fixture's SetUp, so every case starts in application mode on an open handle.
class GatewayBootloaderLineTest : public GatewayEmulatorTest, public ::testing::WithParamInterface<BootloaderLine>
{
};

TEST_P(GatewayBootloaderLineTest, IsAnsweredAsABootloaderDoes)
{
    Send(std::string("\x02\x00\x0A\x02\xFF\xFF\x00\x4D\xFF\xFF", 10), 115200);
    // A header record sent through AnswerTo waits out the switch into the bootloader before the
    // case's own line goes.
    ASSERT_EQ(AnswerTo("\x02S0030000FC\n", 38400), "\x02" "A.\n");
    Send("\x02" + GetParam().line, 38400);
    EXPECT_EQ(ReadWindow(), "\x02" + GetParam().answer + "\n");
    // Whatever the line, accepted or not, the gateway stays in its bootloader.
    EXPECT_EQ(m_gateway->Mode(), GatewayMode::Bootloader);
}

INSTANTIATE_TEST_SUITE_P(Cases, GatewayBootloaderLineTest, ::testing::ValuesIn(BootloaderLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GatewayEmulatorTest, AnImageHeaderCanGiveTheVersion)
{
    // The header record's data reads "2.1.7".
    const std::string image[] = {"\x02S0080000322E312E3701\n", "\x02S1060000010203F3\n", "\x02S9030000FC\n"};
    // The false pass runs first and leaves version 1.10; the serial stays 0x0102 in both passes.
    for (const bool fFromHeader : {false, true}) {
        SCOPED_TRACE(fFromHeader);
        m_gateway->SetVersionFromImageHeader(fFromHeader);
        Send(std::string("\x02\x00\x0A\x02\xFF\xFF\x00\x4D\xFF\xFF", 10), 115200);
        ASSERT_EQ(m_gateway->Mode(), GatewayMode::Bootloader);
        // The image lines go out with plain Send, so this pause lets the switch into the
        // bootloader end first.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        for (const std::string& line : image) {
            Send(line, 38400);
            EXPECT_EQ(ReadWindow(), "\x02" "A.\n");
        }
        // Quiet while the gateway restarts into its new application.
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        ASSERT_EQ(AnswerTo(DeviceInfoRequest, 115200).size(), 53u);
        ASSERT_EQ(m_gateway->Mode(), GatewayMode::Application);
        const GatewayFirmware firmware = m_gateway->Firmware();
        EXPECT_EQ(firmware.major, fFromHeader ? 2 : 1);
        EXPECT_EQ(firmware.minor, fFromHeader ? 1 : 10);
        EXPECT_EQ(firmware.serial, 0x0102);
        Send(std::string("\x02\x00\x0A\x02\xFF\xFF\x00\x4E\xFF\xFF", 10), 115200);
        // Register 5 follows the version: 7 when it came from the header, else the 3 the fixture
        // set.
        EXPECT_EQ(AnswerTo("$RR 5\r", 115200), fFromHeader ? "$REG,5,7\r" : "$REG,5,3\r");
        Send("$RW 13 0\r", 115200);
        EXPECT_EQ(ReadWindow(), "$REG,13,0\r");
        // Lets the return to application mode end before the next pass sends its switching
        // command.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

TEST_F(GatewayEmulatorTest, WireTimeModelDelaysTheAnswer)
{
    // Worked number: 63 bytes × 10 bits = 630 bits, and 630 / 115200 s is 5.469 ms; with the 16 ms
    // latency the answer lands at about 21.5 ms.
    m_gateway->SetWireTimeModel(true);
    const auto start = std::chrono::steady_clock::now();
    Send(DeviceInfoRequest, 115200);
    std::string reply;
    // Reads window after window, because a delayed answer can arrive after the first window is
    // over.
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
    // Answers produced while holding is on wait inside the gateway; WaitForHeldAnswers reports
    // when one is held and gives false when none comes in time.
    m_gateway->HoldAnswers(true);
    Send(DeviceInfoRequest, 115200);
    EXPECT_TRUE(m_gateway->WaitForHeldAnswers(1, 1000));
    EXPECT_EQ(ReadWindow(), "");
    m_gateway->ReleaseHeldAnswers();
    EXPECT_EQ(ReadWindow().size(), 53u);
    Send(DeviceInfoRequest, 115200);
    EXPECT_EQ(m_gateway->HeldAnswerCount(), 1u) << "holding goes on after a release";
    // Turning holding off delivers the one held answer; afterwards nothing is held.
    m_gateway->HoldAnswers(false);
    EXPECT_EQ(ReadWindow().size(), 53u);
    EXPECT_FALSE(m_gateway->WaitForHeldAnswers(1, 10));
}

TEST_F(GatewayEmulatorTest, FaultsShapeTheAnswers)
{
    // The noise bytes and then the echoed request come before the reply, giving 2 + 10 + 53 bytes.
    m_gateway->SetNoise("~~");
    m_gateway->SetEcho(true);
    Send(DeviceInfoRequest, 115200);
    const std::string reply = ReadWindow();
    EXPECT_EQ(reply.substr(0, 2 + 10), "~~" + DeviceInfoRequest);
    EXPECT_EQ(reply.size(), 2u + 10u + 53u);

    m_gateway->SetNoise("");
    m_gateway->SetEcho(false);
    // Exactly one answer is cut to 26 bytes; the next comes whole.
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
    // With a budget of 4 the first write takes 4 of 10 bytes; the next takes none yet still
    // returns FtOk, so only the written count shows the stall.
    m_gateway->SetWriteBudget(4);
    uint32_t written = 0;
    ASSERT_EQ(m_driver->FtWrite(m_handle, DeviceInfoRequest.data(), 10, &written), FtOk);
    EXPECT_EQ(written, 4u);
    ASSERT_EQ(m_driver->FtWrite(m_handle, DeviceInfoRequest.data() + 4, 6, &written), FtOk);
    EXPECT_EQ(written, 0u);
    // Called with no argument it lifts the budget, and the remaining 6 bytes go through.
    m_gateway->SetWriteBudget();
    ASSERT_EQ(m_driver->FtWrite(m_handle, DeviceInfoRequest.data() + 4, 6, &written), FtOk);
    EXPECT_EQ(written, 6u);
}

// The bootloader works through its lines one at a time: a copy that arrives
// while it is busy waits, and takes the line's time again.
TEST_F(GatewayEmulatorTest, BootloaderWorksThroughItsLinesOneAtATime)
{
    const std::string line1 = "S1060000010203F3\n";
    const std::string line2 = "S1060004040506E6\n";
    Send(BootloaderCommand, 115200);
    ASSERT_EQ(AnswerTo("\x02S0030000FC\n", 38400), "\x02" "A.\n");
    // Each copy of line1 takes 300 ms to answer and line2 is rejected; all four lines are sent at
    // once.
    m_gateway->SetLineAnswerDelay(line1, std::chrono::milliseconds(300));
    m_gateway->SetRejectedLine(line2);
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& line : {line1, line1, line2, line2}) {
        Send("\x02" + line, 38400);
    }
    std::string answers;
    std::vector<std::chrono::steady_clock::duration> arrivals;
    // Stops after four line feeds or after 5 s, stamping each answer when its line feed arrives.
    while (arrivals.size() < 4 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        for (const char byte : ReadWindow()) {
            answers.push_back(byte);
            if (byte == '\n') {
                arrivals.push_back(std::chrono::steady_clock::now() - start);
            }
        }
    }
    EXPECT_EQ(answers, "\x02" "A.\n" "\x02" "A.\n" "\x02" "A?\n" "\x02" "A?\n");
    ASSERT_EQ(arrivals.size(), 4u);
    EXPECT_GE(arrivals[0], std::chrono::milliseconds(300));
    // The second copy waits for the first and then takes its own 300 ms; the rejected lines wait
    // behind both.
    EXPECT_GE(arrivals[1], std::chrono::milliseconds(600)) << "the copy waited for the first";
    EXPECT_GE(arrivals[2], std::chrono::milliseconds(600));
    EXPECT_EQ(m_gateway->ImageLines(), (std::vector<std::string>{line1, line1, line2, line2}));
    // ImageLines holds every line received, StoredLines only the two accepted copies of line1.
    EXPECT_EQ(m_gateway->StoredLines(), (std::vector<std::string>{line1, line1}));
}

TEST_F(GatewayEmulatorTest, LosesTheFirstCopyOfEachAnsweredRequest)
{
    // The first copy of each request that would be answered is lost; the copy after it is
    // answered.
    m_gateway->SetLoseFirstCopies(true);
    Send(DeviceInfoRequest, 115200);
    EXPECT_EQ(ReadWindow(), "");
    Send(DeviceInfoRequest, 115200);
    EXPECT_EQ(ReadWindow().size(), 53u);
    Send(DeviceInfoRequest, 115200);
    EXPECT_EQ(ReadWindow().size(), 53u) << "only the first copy is lost";
    Send(TerminalCommand, 115200);
    EXPECT_EQ(m_gateway->Mode(), GatewayMode::Terminal) << "switching commands get through";
    // Waits out the switch into terminal mode, which goes through at the first copy.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    Send("$RR 5\r", 115200);
    EXPECT_EQ(ReadWindow(), "");
    Send("$RR 5\r", 115200);
    EXPECT_EQ(ReadWindow(), "$REG,5,3\r");
    // The write that ends terminal mode is answered at its first copy.
    Send("$RW 13 0\r", 115200);
    EXPECT_EQ(ReadWindow(), "$REG,13,0\r");
    EXPECT_EQ(m_gateway->Mode(), GatewayMode::Application);
}

} // namespace
