/*
 * Drives one gateway over a UsbProtocol transport in three modes: terminal mode (text register
 * reads and writes), application mode (binary queries) and bootloader mode (line requests at
 * BootloaderBaud). m_mode holds the mode the last successful probe confirmed. The Enter methods
 * switch from that mode and probe to confirm the change, so register reads pass through terminal
 * mode and binary queries through application mode. The constructor detects the mode and reads the
 * identity and name. Failures() compared with m_readAtFailures marks that state stale, and
 * ReadStateAgain moves the baseline only after a read during which nothing failed.
 */
#include "UsbGatewayDevice.h"

#include "DeviceException.h"
#include "Helpers.h"
#include "UsbProtocol.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace ORV {

const std::string SerialNumberKey = "serial_number";
const std::string FirmwareVersionKey = "firmware_version";
const std::string BootloaderVersionKey = "bootloader_version";
const std::string NameKey = "name";
const std::string OperationModeKey = "operation_mode";
const std::string CurrentActivityKey = "current_activity";
const std::string UpdateProgressKey = "update_progress";
const std::string VeskGatewayFamily = "VESK Gateway";

// Both arrays are indexed by the enum's numeric value (Terminal 0, Application 1, Bootloader 2;
// Idle 0, WaitingForUpdate 1, Updating 2), so their order must follow the enums.
const std::array<std::string, 3> UsbGatewayDevice::OperationModeNames = {"terminal_mode", "application_mode",
                                                                         "bootloader_mode"};
const std::array<std::string, 3> UsbGatewayDevice::ActivityNames = {"idle", "waiting_for_update", "updating"};

namespace {

const std::string MsgUnknownMode = "Device is in an unknown operation mode";
const std::string MsgTerminalFailed = "Failed to put device in terminal mode";
const std::string MsgApplicationFailed = "Failed to put device in application mode";
const std::string MsgBootloaderFailed = "Failed to put device in bootloader mode";
const std::string MsgUnexpectedResponse = "Unexpected response from device";
// Sent as the single line of the bootloader probe; any reply that matches the bootloader reply
// template counts as an answer.
const std::string BootloaderProbeLine = "S0030000FC\n";

constexpr uint32_t CommandBaud = 115200;
constexpr uint32_t ProbeTimeoutMs = 1000;
// Used for the probe that confirms a switch, in place of the shorter detection timeout.
constexpr uint32_t SwitchProbeTimeoutMs = 5000;
constexpr uint32_t QueryTimeoutMs = 2000;
constexpr uint32_t SwitchPauseMs = 250;

constexpr uint16_t CommandDeviceInfo = 30;
constexpr uint16_t ReplyDeviceInfo = 31;
constexpr uint32_t DeviceInfoLength = 45;
constexpr uint16_t CommandVersionInfo = 56;
constexpr uint16_t ReplyVersionInfo = 57;
constexpr uint32_t VersionInfoLength = 12;
constexpr uint16_t CommandBootloaderMode = 77;
constexpr uint16_t CommandTerminalMode = 78;
// Sent as the payload of every request that BinaryCommand builds.
const uint8_t CommandPayload[] = {0xFF, 0xFF};

constexpr int32_t ModeRegister = 13;
constexpr int32_t FirmwareRevisionRegister = 5;
constexpr int32_t BootloaderMajorRegister = 14;
constexpr int32_t BootloaderMinorRegister = 15;
constexpr int32_t BootloaderRevisionRegister = 16;
// Firmware 1.9 and older has none of the version registers.
constexpr uint32_t LastVersionWithoutRegisters = 0x0109;
// The device name is cut at the first NUL or after this many bytes, whichever comes first.
constexpr size_t MaxNameLength = 31;

using Packet = UsbGatewayDevice::Packet_t;

std::shared_ptr<Packet> BinaryCommand(uint16_t command)
{
    auto packet = std::make_shared<Packet>();
    UsbGatewayDevice::MakeBinaryCommand(packet, command, CommandPayload, sizeof(CommandPayload));
    return packet;
}

// Carries no bytes, only the data length the reply is expected to have.
std::shared_ptr<Packet> BinaryReplyTemplate(uint16_t command, uint32_t length)
{
    auto packet = std::make_shared<Packet>();
    UsbGatewayDevice::MakeBinaryCommand(packet, command, nullptr, length);
    return packet;
}

std::shared_ptr<Packet> TerminalPacket(UsbGatewayDevice::TerminalCommand kind, int32_t registerNumber,
                                       int32_t value)
{
    auto packet = std::make_shared<Packet>();
    UsbGatewayDevice::MakeTerminalCommand(packet, kind, registerNumber, value);
    return packet;
}

// Leading blanks, an optional sign and at least one digit; the rest is ignored.
bool ParseRegisterField(const std::string& field, int32_t& value)
{
    const char* begin = field.c_str();
    char* end = nullptr;
    // Cleared first, so an ERANGE seen below comes from this strtoll call and not from an earlier
    // one.
    errno = 0;
    const long long parsed = std::strtoll(begin, &end, 10);
    // No digits leaves end at begin. Examples: "  -12x" gives -12, "abc" fails, and "3000000000"
    // fails because it is past the int32 maximum even though it fits in long long.
    if (end == begin || errno == ERANGE || parsed < std::numeric_limits<int32_t>::min()
        || parsed > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    value = static_cast<int32_t>(parsed);
    return true;
}

std::string RegisterText(int32_t value)
{
    // BuildMessage receives the unsigned 32-bit form of the value, so -1 arrives as 4294967295.
    return BuildMessage(static_cast<uint32_t>(value));
}

} // namespace

// m_mode starts at Application only until DetectOperationMode replaces it below.
UsbGatewayDevice::UsbGatewayDevice(std::shared_ptr<IProtocol> protocol)
    : GenericDevice(protocol)
    , m_usbProtocol(std::dynamic_pointer_cast<UsbProtocol>(m_protocol))
    , m_mode(static_cast<int32_t>(OperationMode::Application))
{
    if (!m_usbProtocol) {
        throw DeviceException(InvalidProtocolMessage);
    }
    // Every identity and name value starts as UnavailableValue until a read delivers it through
    // TakeValue.
    m_properties = {MakeAttribute(UidKey, UnavailableValue), MakeAttribute(SerialNumberKey, UnavailableValue),
                    MakeAttribute(FirmwareVersionKey, UnavailableValue),
                    MakeAttribute(BootloaderVersionKey, UnavailableValue), MakeAttribute(FamilyKey, UnavailableValue)};
    m_config = {MakeAttribute(NameKey, UnavailableValue)};
    m_status = {MakeAttribute(OperationModeKey, UnavailableValue), MakeAttribute(CurrentActivityKey, UnavailableValue),
                MakeAttribute(UpdateProgressKey, int32_t(0))};
    // The baseline is taken before any exchange, so a failure during construction leaves the state
    // stale and makes a ReadStateAgain due.
    m_readAtFailures = Failures();
    // Throws when no mode answers, which aborts construction. The result is discarded because each
    // successful probe has already stored the mode.
    DetectOperationMode();
    RefreshProperties();
    RefreshConfig();
}

UsbGatewayDevice::~UsbGatewayDevice()
{
    m_usbProtocol.reset();
}

bool UsbGatewayDevice::IsUpdateable()
{
    // In the bootloader the gateway is updateable at once; otherwise a bootloader version must
    // have been read, that is, a string other than UnavailableValue.
    if (m_mode.load() == static_cast<int32_t>(OperationMode::Bootloader)) {
        return true;
    }
    const DeviceAttribute::Value value = m_properties.at(BootloaderVersionKey)->Get();
    const auto* text = std::get_if<std::string>(&value);
    return text != nullptr && *text != UnavailableValue;
}

void UsbGatewayDevice::SetStatus(const std::string& key, DeviceAttribute::Value value)
{
    m_status.at(key)->Set(std::move(value));
}

void UsbGatewayDevice::SetMode(OperationMode mode, Activity activity)
{
    m_mode.store(static_cast<int32_t>(mode));
    SetStatus(OperationModeKey, OperationModeNames[static_cast<size_t>(mode)]);
    SetStatus(CurrentActivityKey, ActivityNames[static_cast<size_t>(activity)]);
}

bool UsbGatewayDevice::ProbeTerminalMode(uint32_t timeoutMs)
{
    // Only the arrival of a reply matching the template is checked; its content is not parsed. A
    // zero result from Transact means no such reply.
    const auto request = TerminalPacket(TerminalCommand::ReadRequest, ModeRegister, 0);
    const auto reply = TerminalPacket(TerminalCommand::ReplyTemplate, 0, 0);
    if (Transact(request, reply, CommandBaud, timeoutMs) == 0) {
        return false;
    }
    SetMode(OperationMode::Terminal, Activity::Idle);
    return true;
}

bool UsbGatewayDevice::ProbeApplicationMode(uint32_t timeoutMs)
{
    if (Transact(BinaryCommand(CommandDeviceInfo), BinaryReplyTemplate(ReplyDeviceInfo, DeviceInfoLength),
                 CommandBaud, timeoutMs)
        == 0) {
        return false;
    }
    SetMode(OperationMode::Application, Activity::Idle);
    return true;
}

bool UsbGatewayDevice::ProbeBootloaderMode(uint32_t timeoutMs)
{
    auto request = std::make_shared<Packet_t>();
    auto reply = std::make_shared<Packet_t>();
    MakeBootloaderCommand(request, BootloaderCommand::LineRequest, BootloaderProbeLine.data(),
                          static_cast<uint32_t>(BootloaderProbeLine.size()));
    MakeBootloaderCommand(reply, BootloaderCommand::ReplyTemplate, nullptr, 0);
    if (Transact(request, reply, BootloaderBaud, timeoutMs) == 0) {
        return false;
    }
    SetMode(OperationMode::Bootloader, Activity::WaitingForUpdate);
    return true;
}

// Probes run in a fixed order, each waiting up to ProbeTimeoutMs, so a gateway in its bootloader
// answers only after two probes have timed out. A later probe that succeeds overwrites m_mode.
UsbGatewayDevice::OperationMode UsbGatewayDevice::DetectOperationMode()
{
    if (ProbeTerminalMode(ProbeTimeoutMs)) {
        return OperationMode::Terminal;
    }
    if (ProbeApplicationMode(ProbeTimeoutMs)) {
        return OperationMode::Application;
    }
    if (ProbeBootloaderMode(ProbeTimeoutMs)) {
        return OperationMode::Bootloader;
    }
    throw DeviceException(MsgUnknownMode);
}

// The switching command gets no reply; the probe that follows confirms it.
void UsbGatewayDevice::SendSwitch(const std::shared_ptr<Packet_t>& packet, const std::string& failure)
{
    // A send shorter than the packet's total size raises the given failure message.
    if (SendPacket(packet, CommandBaud) < packet->pSize->total) {
        throw DeviceException(failure);
    }
    // Waits before the confirming probe that the caller sends.
    SleepMs(SwitchPauseMs);
}

void UsbGatewayDevice::EnterTerminalMode()
{
    switch (static_cast<OperationMode>(m_mode.load())) {
    case OperationMode::Terminal:
        return;
    // No direct path exists from the bootloader to terminal mode.
    case OperationMode::Bootloader:
        throw DeviceException(MsgTerminalFailed);
    case OperationMode::Application:
        break;
    }
    SendSwitch(BinaryCommand(CommandTerminalMode), MsgTerminalFailed);
    if (!ProbeTerminalMode(SwitchProbeTimeoutMs)) {
        throw DeviceException(MsgTerminalFailed);
    }
}

void UsbGatewayDevice::EnterApplicationMode()
{
    switch (static_cast<OperationMode>(m_mode.load())) {
    case OperationMode::Application:
        return;
    case OperationMode::Bootloader:
        throw DeviceException(MsgApplicationFailed);
    case OperationMode::Terminal:
        break;
    }
    // Writing 0 to the mode register is the switch. SendSwitch awaits no reply; the probe that
    // follows stands in for the echo.
    SendSwitch(TerminalPacket(TerminalCommand::WriteRequest, ModeRegister, 0), MsgApplicationFailed);
    if (!ProbeApplicationMode(SwitchProbeTimeoutMs)) {
        throw DeviceException(MsgApplicationFailed);
    }
}

void UsbGatewayDevice::EnterBootloaderMode()
{
    switch (static_cast<OperationMode>(m_mode.load())) {
    case OperationMode::Bootloader:
        return;
    case OperationMode::Terminal:
        // The bootloader command is binary, so terminal mode first goes through application mode.
        EnterApplicationMode();
        break;
    case OperationMode::Application:
        break;
    }
    SendSwitch(BinaryCommand(CommandBootloaderMode), MsgBootloaderFailed);
    if (!ProbeBootloaderMode(SwitchProbeTimeoutMs)) {
        throw DeviceException(MsgBootloaderFailed);
    }
}

int32_t UsbGatewayDevice::ExchangeRegister(TerminalCommand kind, int32_t registerNumber, int32_t value)
{
    const auto reply = TerminalPacket(TerminalCommand::ReplyTemplate, 0, 0);
    // The returned length bounds the reply text built below; zero means no answer arrived.
    const uint32_t length = Transact(TerminalPacket(kind, registerNumber, value), reply, CommandBaud, QueryTimeoutMs);
    if (length == 0) {
        throw DeviceException(MsgUnexpectedResponse);
    }
    const std::string text(reinterpret_cast<const char*>(reply->pData->data), length);
    const std::vector<std::string> fields = RegexGroups(text, RegisterReplyPattern);
    int32_t answeredRegister = 0;
    int32_t answeredValue = 0;
    // The reply must echo the register number, and a write must also echo the value. Example:
    // writing 0 to register 13 accepts the fields "13","0" and rejects "13","1" or "12","0".
    if (fields.size() != 2 || !ParseRegisterField(fields[0], answeredRegister)
        || !ParseRegisterField(fields[1], answeredValue) || answeredRegister != registerNumber
        || (kind == TerminalCommand::WriteRequest && answeredValue != value)) {
        throw DeviceException(MsgUnexpectedResponse);
    }
    return answeredValue;
}

int32_t UsbGatewayDevice::ReadRegister(int32_t registerNumber)
{
    // The gateway may be left in terminal mode afterwards; callers that need application mode
    // switch back themselves.
    EnterTerminalMode();
    return ExchangeRegister(TerminalCommand::ReadRequest, registerNumber, 0);
}

int32_t UsbGatewayDevice::WriteRegister(int32_t registerNumber, int32_t value)
{
    EnterTerminalMode();
    return ExchangeRegister(TerminalCommand::WriteRequest, registerNumber, value);
}

std::shared_ptr<UsbGatewayDevice::Packet_t> UsbGatewayDevice::QueryBinary(uint16_t command, uint16_t replyCommand,
                                                                          uint32_t replyLength)
{
    EnterApplicationMode();
    const auto reply = BinaryReplyTemplate(replyCommand, replyLength);
    if (Transact(BinaryCommand(command), reply, CommandBaud, QueryTimeoutMs) == 0) {
        throw DeviceException(MsgUnexpectedResponse);
    }
    return reply;
}

std::shared_ptr<UsbGatewayDevice::Packet_t> UsbGatewayDevice::QueryDeviceInfo()
{
    return QueryBinary(CommandDeviceInfo, ReplyDeviceInfo, DeviceInfoLength);
}

std::shared_ptr<UsbGatewayDevice::Packet_t> UsbGatewayDevice::QueryVersionInfo()
{
    return QueryBinary(CommandVersionInfo, ReplyVersionInfo, VersionInfoLength);
}

void UsbGatewayDevice::RefreshProperties()
{
    // The transport's serial number is used unless the version query answers.
    std::string serial = m_usbProtocol->GetSerialNumber();
    std::string firmware = UnavailableValue;
    std::string bootloader = UnavailableValue;
    bool fSerialWhole = false;
    bool fFirmwareWhole = false;
    bool fBootloaderWhole = false;
    uint32_t versionWord = 0;
    try {
        const auto reply = QueryVersionInfo();
        const uint8_t* data = reply->pData->data;
        // Bytes 4 and 5 form a big-endian serial: 0x01, 0x02 gives 258. Bytes 2 and 3 give the
        // firmware version: 2 and 3 give "2.3" and versionWord 0x0203.
        serial = BuildMessage((static_cast<uint32_t>(data[4]) << 8) | data[5]);
        firmware = BuildMessage(data[2], ".", data[3]);
        versionWord = (static_cast<uint32_t>(data[2]) << 8) | data[3];
        fSerialWhole = true;
        // Such firmware has no version registers: its two parts are all there is.
        fFirmwareWhole = versionWord <= LastVersionWithoutRegisters;
        fBootloaderWhole = fFirmwareWhole;
    } catch (const Exception&) {
        // Not answered: the transport's serial number stands in.
    }
    // versionWord stays 0 when the query failed, so no register is read then.
    if (versionWord > LastVersionWithoutRegisters) {
        try {
            firmware += "." + RegisterText(ReadRegister(FirmwareRevisionRegister));
            fFirmwareWhole = true;
        } catch (const Exception&) {
            // The version keeps its two parts.
        }
        try {
            const int32_t major = ReadRegister(BootloaderMajorRegister);
            const int32_t minor = ReadRegister(BootloaderMinorRegister);
            const int32_t revision = ReadRegister(BootloaderRevisionRegister);
            // Any of the three reads failing leaves bootloader at UnavailableValue, because only a
            // complete triple is assigned.
            bootloader = RegisterText(major) + "." + RegisterText(minor) + "." + RegisterText(revision);
            fBootloaderWhole = true;
        } catch (const Exception&) {
            // Without a bootloader version the gateway is not updateable.
        }
        // Returns the gateway to application mode after the register reads. This call sits outside
        // any try, so a failed switch propagates out of RefreshProperties and, during
        // construction, out of the constructor.
        EnterApplicationMode();
    }
    // A single failed step counts for the whole property read, whichever of the three parts was
    // incomplete.
    NoteRead(fSerialWhole && fFirmwareWhole && fBootloaderWhole);
    TakeValue(m_properties, UidKey, serial, fSerialWhole);
    TakeValue(m_properties, SerialNumberKey, serial, fSerialWhole);
    TakeValue(m_properties, FirmwareVersionKey, firmware, fFirmwareWhole);
    TakeValue(m_properties, BootloaderVersionKey, bootloader, fBootloaderWhole);
    // The family is set on every refresh, whatever was read.
    m_properties.at(FamilyKey)->Set(VeskGatewayFamily);
}

void UsbGatewayDevice::RefreshConfig()
{
    std::string name = UnavailableValue;
    bool fWhole = false;
    try {
        const auto reply = QueryDeviceInfo();
        const auto* text = reinterpret_cast<const char*>(reply->pData->data);
        // strnlen stops at MaxNameLength, so a name with no NUL in its first 31 bytes still ends
        // there.
        name.assign(text, strnlen(text, MaxNameLength));
        fWhole = true;
    } catch (const Exception&) {
        // The name stays unknown.
    }
    NoteRead(fWhole);
    TakeValue(m_config, NameKey, name, fWhole);
}

void UsbGatewayDevice::NoteRead(bool fWhole)
{
    // The bootloader cannot tell the identity: that it does not is no failure.
    if (!fWhole && m_mode.load() != static_cast<int32_t>(OperationMode::Bootloader)) {
        NoteFailedStep();
    }
}

// A value read whole once is the gateway's until a read of it goes through
// again: a read cut short must not take away what the row showed, its
// updateability among it.
void UsbGatewayDevice::TakeValue(AttributeMap& map, const std::string& key, const std::string& value, bool fWhole)
{
    // Example: a serial read whole as "258" survives a later read whose query failed and fell back
    // to the transport's serial, because that key is already in m_readWhole.
    if (fWhole) {
        m_readWhole.insert(key);
    } else if (m_readWhole.count(key) != 0) {
        return;
    }
    map.at(key)->Set(value);
}

void UsbGatewayDevice::RefreshStatus()
{
}

uint64_t UsbGatewayDevice::Failures() const
{
    // Both parts only grow, so the sum changes exactly when a new transfer or step has failed.
    return m_usbProtocol->FailedTransfers() + m_failedSteps;
}

void UsbGatewayDevice::NoteFailedStep()
{
    ++m_failedSteps;
}

bool UsbGatewayDevice::IsStateStale() const
{
    return Failures() != m_readAtFailures;
}

bool UsbGatewayDevice::IsStateReadDue() const
{
    // After MaxStateReads failed reads, no read is due until m_failedStateReads is reset.
    return IsStateStale() && m_failedStateReads < MaxStateReads;
}

void UsbGatewayDevice::ReadStateAgain()
{
    // Snapshot taken before reading, so failures during this read can be detected afterwards.
    const uint64_t failures = Failures();
    bool fRead = false;
    try {
        // In the bootloader only the mode is read; the identity and name keep their earlier
        // values.
        if (DetectOperationMode() != OperationMode::Bootloader) {
            RefreshProperties();
            RefreshConfig();
        }
        fRead = true;
    } catch (const Exception&) {
        // Already in the log; the state stays stale.
    }
    // The read must finish and cause no new failure. A read that completes despite one failed
    // transfer along the way still counts as failed and leaves the state stale.
    if (fRead && Failures() == failures) {
        // failures equals the current count here, so the state is no longer stale.
        m_readAtFailures = failures;
        m_failedStateReads = 0;
    } else {
        ++m_failedStateReads;
    }
}

} // namespace ORV
