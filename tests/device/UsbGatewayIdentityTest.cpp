/*
 * Checks how the USB gateway device reads its identity on construction and moves between
 * application, terminal and bootloader modes, against an emulated gateway. A table of cases sets
 * the mode found, the firmware triple, registers, name and register replies, and lists the
 * properties, status and host writes expected for each. Single tests cover the probe order, a
 * silent gateway, a protocol that is not USB, refused switches in bootloader mode, a short write
 * during a switch, and slow or stuck mode changes.
 */
#include "GatewayFixture.h"

#include <Helpers.h>

#include <map>
#include <vector>

using namespace ORV;
using namespace ORV::TestSupport;

namespace {

// One construction scenario: the first group sets up the emulator, the second states what the
// device must report and which requests must or must not appear in the host writes.
struct IdentityCase
{
    const char* label;
    GatewayMode mode;
    GatewayFirmware firmware;
    GatewayRegisters registers;
    std::string name;
    // Replaces the reply text of the given registers.
    std::map<int32_t, std::string> registerReplies;

    std::string serial;
    std::string firmwareVersion;
    std::string bootloaderVersion;
    std::string expectedName;
    std::string operationMode;
    std::string activity;
    bool fUpdateable;
    // Pieces that must appear somewhere in the host writes; neverSent lists pieces that must not.
    std::vector<std::string> sent;
    std::vector<std::string> neverSent;
    bool fLoseFirstCopies = false;
    // A query went unanswered, or its answer did not fit: the state is to be read again.
    bool fReadDue = false;
};

void PrintTo(const IdentityCase& entry, std::ostream* os)
{
    *os << entry.label;
}

// Register 5 gives the firmware version's third part and registers 14, 15 and 16 the bootloader
// version, so these give "x.y.3" and "2.0.1".
const GatewayRegisters FullRegisters = {{5, 3}, {14, 2}, {15, 0}, {16, 1}};

// Serials come from the triple's last part, 0x0102 as "258"; firmware below 1.10 shows two parts,
// gets no terminal mode or register reads and is not updateable; -1 in a register shows as
// 4294967295; a 40-character name is cut to 31; a missing or garbled register leaves its version
// unavailable or shortened and sets the read-due flag.
const IdentityCase IdentityCases[] = {
    {"BootloaderOnly", GatewayMode::Bootloader, {1, 10, 77}, FullRegisters, "Gateway", {},
     "FT100", "UNAVAILABLE", "UNAVAILABLE", "UNAVAILABLE", "bootloader_mode", "waiting_for_update", true,
     {TerminalProbe, DeviceInfoRequest, BootloaderProbe}, {VersionRequest, TerminalRequest, "$RW"}},
    {"Firmware1_9", GatewayMode::Application, {1, 9, 0x0102}, FullRegisters, "Gateway", {},
     "258", "1.9", "UNAVAILABLE", "Gateway", "application_mode", "idle", false,
     {VersionRequest}, {TerminalRequest, "$RR 5\r", "$RR 14\r"}},
    {"FoundInTerminalMode", GatewayMode::Terminal, {1, 9, 7}, {}, "T", {},
     "7", "1.9", "UNAVAILABLE", "T", "application_mode", "idle", false,
     {"$RW 13 0\r"}, {TerminalRequest}},
    {"Firmware1_10", GatewayMode::Application, {1, 10, 65535}, FullRegisters, "Gateway", {},
     "65535", "1.10.3", "2.0.1", "Gateway", "application_mode", "idle", true,
     {TerminalRequest, "$RR 5\r", "$RR 14\r", "$RR 15\r", "$RR 16\r", "$RW 13 0\r"}, {}},
    {"Register15Unanswered", GatewayMode::Application, {1, 10, 3}, {{5, 3}, {14, 2}, {16, 1}}, "Gateway", {},
     "3", "1.10.3", "UNAVAILABLE", "Gateway", "application_mode", "idle", false,
     {"$RR 15\r", "$RW 13 0\r"}, {"$RR 16\r"}, false, true},
    {"RegisterValueMinusOne", GatewayMode::Application, {2, 1, 0}, {{5, -1}, {14, 2}, {15, 0}, {16, -1}}, "G", {},
     "0", "2.1.4294967295", "2.0.4294967295", "G", "application_mode", "idle", true, {}, {}},
    {"Register5Garbled", GatewayMode::Application, {1, 10, 9}, FullRegisters, "Gateway", {{5, "5,x"}},
     "9", "1.10", "2.0.1", "Gateway", "application_mode", "idle", true, {"$RR 16\r"}, {}, false, true},
    {"LongName", GatewayMode::Application, {1, 9, 1}, {}, std::string(40, 'N'), {},
     "1", "1.9", "UNAVAILABLE", std::string(31, 'N'), "application_mode", "idle", false, {}, {}},
    // Line noise loses the first copy of every query and register read.
    {"FirstCopiesLost", GatewayMode::Application, {1, 10, 0x0203}, FullRegisters, "Gateway", {},
     "515", "1.10.3", "2.0.1", "Gateway", "application_mode", "idle", true, {}, {}, true},
};

class GatewayIdentityTest : public GatewayTest, public ::testing::WithParamInterface<IdentityCase>
{
};

TEST_P(GatewayIdentityTest, ConstructionReadsTheIdentity)
{
    const IdentityCase& entry = GetParam();
    Attach(entry.mode, entry.firmware, entry.registers, entry.name);
    m_emulator->SetLoseFirstCopies(entry.fLoseFirstCopies);
    for (const auto& [registerNumber, data] : entry.registerReplies) {
        m_emulator->SetRegisterReply(registerNumber, data);
    }
    const auto device = Make();
    const AttributeMap properties = device->GetProperties();
    // Exactly five properties, with the family fixed at "VESK Gateway".
    EXPECT_EQ(properties.size(), 5u);
    EXPECT_EQ(TextOf(properties, "uid"), entry.serial);
    EXPECT_EQ(TextOf(properties, "serial_number"), entry.serial);
    EXPECT_EQ(TextOf(properties, "firmware_version"), entry.firmwareVersion);
    EXPECT_EQ(TextOf(properties, "bootloader_version"), entry.bootloaderVersion);
    EXPECT_EQ(TextOf(properties, "family"), "VESK Gateway");
    EXPECT_EQ(device->GetUid(), entry.serial);
    EXPECT_EQ(device->GetFamily(), "VESK Gateway");
    EXPECT_EQ(TextOf(device->GetConfig(), "name"), entry.expectedName);
    const AttributeMap status = device->GetStatus();
    EXPECT_EQ(TextOf(status, "operation_mode"), entry.operationMode);
    EXPECT_EQ(TextOf(status, "current_activity"), entry.activity);
    EXPECT_EQ(ValueOf(status, "update_progress"), DeviceAttribute::Value(int32_t(0)));
    EXPECT_EQ(device->IsUpdateable(), entry.fUpdateable);
    EXPECT_EQ(device->IsStateReadDue(), entry.fReadDue);

    const std::string sent = HostText();
    for (const auto& part : entry.sent) {
        EXPECT_NE(sent.find(part), std::string::npos) << "not sent: " << part;
    }
    for (const auto& part : entry.neverSent) {
        EXPECT_EQ(sent.find(part), std::string::npos) << "sent: " << part;
    }
    // The emulator's own mode must agree with the reported one: application_mode means the gateway
    // is back in its application.
    const bool fInApplication = entry.operationMode == "application_mode";
    EXPECT_EQ(m_emulator->Mode() == GatewayMode::Application, fInApplication) << "the gateway rests where it says";
    EXPECT_EQ(m_emulator->MissedWrites(), 0) << "the host waits out every mode change";
}

INSTANTIATE_TEST_SUITE_P(Cases, GatewayIdentityTest, ::testing::ValuesIn(IdentityCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(GatewayTest, BootloaderGatewayGetsNothingAfterTheProbes)
{
    Attach(GatewayMode::Bootloader, {1, 10, 77});
    const auto device = Make();
    const std::string sent = HostText();
    const size_t probe = sent.find(BootloaderProbe);
    ASSERT_NE(probe, std::string::npos);
    // Nothing may follow the bootloader probe, so the identity queries are refused in bootloader
    // mode without a send.
    EXPECT_EQ(sent.substr(probe), BootloaderProbe) << "the identity queries are refused without a send";
    EXPECT_EQ(sent.substr(0, TerminalProbe.size()), TerminalProbe) << "the terminal probe goes first";
}

TEST_F(GatewayTest, SilentGatewayIsInNoMode)
{
    Attach(GatewayMode::Application, {1, 10, 1});
    m_emulator->SetSilent(true);
    const int64_t start = NowMs();
    EXPECT_EQ(ErrorOf([&] { Make(); }), "Device is in an unknown operation mode");
    // Each of the three probes waits out its time, at least 3000 ms together, in the order
    // terminal, application, bootloader.
    EXPECT_GE(NowMs() - start, 3000) << "each probe runs out its time";
    const std::string sent = HostText();
    const size_t terminal = sent.find(TerminalProbe);
    const size_t application = sent.find(DeviceInfoRequest);
    const size_t bootloader = sent.find(BootloaderProbe);
    ASSERT_NE(bootloader, std::string::npos);
    EXPECT_LT(terminal, application);
    EXPECT_LT(application, bootloader);
    EXPECT_FALSE(m_emulator->IsOpen()) << "the failed construction closes the transport";
}

TEST_F(GatewayTest, ProtocolThatIsNotUsbIsRefused)
{
    // A protocol that answers every call but is not the USB type; the constructor refuses it as it
    // refuses null.
    class OtherProtocol : public IProtocol
    {
    public:
        void Open() override {}
        void Close() override {}
        size_t Write(const void*, size_t length) override { return length; }
        size_t Read(void*, size_t) override { return 0; }
        void Purge() override {}
        bool IsOpen() override { return true; }
        std::string GetId() override { return "other"; }
        std::shared_ptr<std::scoped_lock<std::recursive_mutex>> Lock() override
        {
            return std::make_shared<std::scoped_lock<std::recursive_mutex>>(m_mutex);
        }

    private:
        std::recursive_mutex m_mutex;
    };
    EXPECT_EQ(ErrorOf([] { UsbGatewayDevice device(std::make_shared<OtherProtocol>()); }),
              "Attempt to initialize device with invalid protocol");
    EXPECT_EQ(ErrorOf([] { UsbGatewayDevice device(nullptr); }), "Attempt to initialize device with invalid protocol");
}

TEST_F(GatewayTest, BootloaderModeRefusesTheOtherModesWithoutSending)
{
    Attach(GatewayMode::Bootloader, {1, 10, 77}, FullRegisters);
    const auto device = Make();
    m_emulator->ClearHostWrites();
    // In bootloader mode the switches to terminal or application mode and the calls that need them
    // fail, entering the bootloader again does nothing, and not a byte is sent.
    EXPECT_EQ(ErrorOf([&] { device->EnterTerminalMode(); }), "Failed to put device in terminal mode");
    EXPECT_EQ(ErrorOf([&] { device->EnterApplicationMode(); }), "Failed to put device in application mode");
    EXPECT_EQ(ErrorOf([&] { device->ReadRegister(5); }), "Failed to put device in terminal mode");
    EXPECT_EQ(ErrorOf([&] { device->QueryVersionInfo(); }), "Failed to put device in application mode");
    device->EnterBootloaderMode();
    EXPECT_EQ(HostText(), "");
    EXPECT_EQ(TextOf(device->GetStatus(), "operation_mode"), "bootloader_mode");
}

TEST_F(GatewayTest, TerminalToBootloaderGoesThroughApplication)
{
    const auto device = MakeQuick();
    device->EnterTerminalMode();
    EXPECT_EQ(TextOf(device->GetStatus(), "operation_mode"), "terminal_mode");
    m_emulator->ClearHostWrites();
    device->EnterBootloaderMode();
    // From terminal mode the host leaves through "$RW 13 0\r", checks the application, asks for
    // the bootloader and probes it, in that order and nothing else.
    EXPECT_EQ(HostText(), "$RW 13 0\r" + DeviceInfoRequest + BootloaderRequest + BootloaderProbe);
    EXPECT_EQ(m_emulator->Mode(), GatewayMode::Bootloader);
    EXPECT_EQ(TextOf(device->GetStatus(), "operation_mode"), "bootloader_mode");
    EXPECT_EQ(TextOf(device->GetStatus(), "current_activity"), "waiting_for_update");
    EXPECT_TRUE(device->IsUpdateable());
}

TEST_F(GatewayTest, ShortSendOfASwitchRaisesWithoutPauseOrProbe)
{
    const auto device = MakeQuick();
    // The baseline: a write that gets nothing through spends its 1000 ms here.
    m_emulator->SetWriteBudget(0);
    const std::string request(TerminalRequest);
    int64_t start = NowMs();
    EXPECT_EQ(device->Write(request.data(), request.size(), 1000), 0u);
    const int64_t oneWrite = NowMs() - start;
    m_emulator->ClearHostWrites();
    // A budget of 4 lets only four bytes of the request through, a short send.
    m_emulator->SetWriteBudget(4);
    start = NowMs();
    EXPECT_EQ(ErrorOf([&] { device->EnterTerminalMode(); }), "Failed to put device in terminal mode");
    // A pause and a probe would add 250 ms and another write.
    EXPECT_LT(NowMs() - start, oneWrite + 125);
    // Only those four bytes reach the gateway, and the reported mode stays application.
    EXPECT_EQ(HostText(), TerminalRequest.substr(0, 4));
    EXPECT_EQ(TextOf(device->GetStatus(), "operation_mode"), "application_mode");
}

// The register reads go through terminal mode; a gateway that answers the
// way back but stays there cannot be used.
TEST_F(GatewayTest, GatewayStayingInTerminalModeFailsTheWayBack)
{
    Attach(GatewayMode::Application, {1, 10, 3}, FullRegisters);
    // The gateway answers "$RW 13 0\r" but stays in terminal mode, so construction fails on the
    // switch back after register 16 was read.
    m_emulator->SetStayInTerminal(true);
    EXPECT_EQ(ErrorOf([&] { Make(); }), "Failed to put device in application mode");
    EXPECT_NE(HostText().find("$RR 16\r$RW 13 0\r"), std::string::npos) << "the way back follows the register reads";
    EXPECT_EQ(m_emulator->Mode(), GatewayMode::Terminal);
}

// A gateway slow to change modes is waited for by the switch probes' retries.
TEST_F(GatewayTest, SlowModeEntryIsWaitedFor)
{
    Attach(GatewayMode::Application, {1, 10, 3}, FullRegisters);
    m_emulator->SetSlowModeEntry(true);
    const auto device = Make();
    EXPECT_EQ(TextOf(device->GetProperties(), "bootloader_version"), "2.0.1");
    EXPECT_EQ(TextOf(device->GetStatus(), "operation_mode"), "application_mode");
    EXPECT_EQ(m_emulator->Mode(), GatewayMode::Application);
    // MissedWrites above zero shows the probes met a gateway still changing modes.
    EXPECT_GT(m_emulator->MissedWrites(), 0) << "the probes ran into the slow changes";
}

TEST_F(GatewayTest, SwitchWithoutAnswerKeepsTheMode)
{
    const auto device = MakeQuick();
    m_emulator->SetSilent(true);
    EXPECT_EQ(ErrorOf([&] { device->EnterBootloaderMode(); }), "Failed to put device in bootloader mode");
    EXPECT_EQ(TextOf(device->GetStatus(), "operation_mode"), "application_mode");
    EXPECT_FALSE(device->IsUpdateable());
}

} // namespace
