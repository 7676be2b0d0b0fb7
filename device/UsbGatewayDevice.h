#pragma once

#include "GenericDevice.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ORV {

class UsbProtocol;

extern const std::string SerialNumberKey;
extern const std::string FirmwareVersionKey;
extern const std::string BootloaderVersionKey;
extern const std::string NameKey;
extern const std::string OperationModeKey;
extern const std::string CurrentActivityKey;
extern const std::string UpdateProgressKey;
extern const std::string VeskGatewayFamily;

// Two groups around the last comma of the first NUL-free run that holds one.
extern const std::string RegisterReplyPattern;

// A "VESK Gateway" behind one FTDI bridge: its operation modes, registers,
// identity and firmware flashing.
class UsbGatewayDevice : public GenericDevice
{
public:
    static constexpr uint32_t HeaderCapacity = 16;
    static constexpr uint32_t DataCapacity = 512;
    static constexpr uint32_t TrailerCapacity = 16;

    struct PacketData_t
    {
        uint8_t header[HeaderCapacity];
        uint8_t data[DataCapacity];
        uint8_t trailer[TrailerCapacity];
    };

    struct PacketSize_t
    {
        uint32_t header;
        uint32_t data;
        uint32_t trailer;
        uint32_t total;
    };

    // A request, or the template a reply must match. Copies share the bytes.
    struct Packet_t
    {
        Packet_t();
        Packet_t(const void* header, uint32_t headerLength, const void* data, uint32_t dataLength,
                 const void* trailer, uint32_t trailerLength);
        ~Packet_t();

        void ClearHeader();
        void ClearData();
        void ClearTrailer();
        // Null bytes or length 0 only set the size, so a template can state
        // how much data it expects without carrying any.
        void SetHeader(const void* bytes, uint32_t length);
        void SetData(const void* bytes, uint32_t length);
        void SetTrailer(const void* bytes, uint32_t length);

        std::shared_ptr<PacketData_t> pData;
        std::shared_ptr<PacketSize_t> pSize;
    };

    enum class OperationMode : int32_t { Terminal = 0, Application = 1, Bootloader = 2 };
    enum class TerminalCommand : int32_t { ReadRequest = 0, WriteRequest = 1, ReplyTemplate = 2 };
    enum class BootloaderCommand : int32_t { LineRequest = 0, ReplyTemplate = 1 };

    static const std::array<std::string, 3> OperationModeNames;
    static const std::array<std::string, 3> ActivityNames;

    // Reads of a stale state that may fail before the next update: a passing
    // fault is over within one or two, and a lasting one costs no more.
    static constexpr int MaxStateReads = 3;

    explicit UsbGatewayDevice(std::shared_ptr<IProtocol> protocol);
    ~UsbGatewayDevice() override;

    bool IsUpdateable() override;
    void UpdateFirmware(UpdateTargets targets) override;
    void RefreshProperties() override;
    void RefreshConfig() override;
    void RefreshStatus() override;

    bool ProbeTerminalMode(uint32_t timeoutMs);
    bool ProbeApplicationMode(uint32_t timeoutMs);
    bool ProbeBootloaderMode(uint32_t timeoutMs);
    OperationMode DetectOperationMode();
    void EnterTerminalMode();
    void EnterApplicationMode();
    void EnterBootloaderMode();

    int32_t ReadRegister(int32_t registerNumber);
    int32_t WriteRegister(int32_t registerNumber, int32_t value);
    std::shared_ptr<Packet_t> QueryDeviceInfo();
    std::shared_ptr<Packet_t> QueryVersionInfo();

    uint32_t SendPacket(std::shared_ptr<Packet_t> packet, uint32_t baud);
    uint32_t ReceivePacket(std::shared_ptr<Packet_t> reply, uint32_t baud);
    uint32_t Transact(std::shared_ptr<Packet_t> request, std::shared_ptr<Packet_t> reply, uint32_t baud,
                      uint32_t timeoutMs);

    static void MakeBinaryCommand(std::shared_ptr<Packet_t>& packet, uint16_t command, const void* payload,
                                  uint32_t length);
    static void MakeTerminalCommand(std::shared_ptr<Packet_t>& packet, TerminalCommand kind, int32_t registerNumber,
                                    int32_t value);
    static void MakeBootloaderCommand(std::shared_ptr<Packet_t>& packet, BootloaderCommand kind, const void* line,
                                      uint32_t length);

    static std::vector<std::string> RegexGroups(const std::string& text, const std::string& pattern);

    // Whether a transfer or a step failed since the mode, identity and name
    // were last read whole, so that they may no longer be the gateway's, and
    // a read of them is still due. Read from any thread.
    bool IsStateReadDue() const;
    // Reads them again through the same transport: the mode, and outside the
    // bootloader, which cannot tell them, the identity and name. The caller
    // holds the transport.
    void ReadStateAgain();

private:
    static constexpr uint32_t BootloaderBaud = 38400;
    static constexpr uint32_t ReadWindowMs = 500;
    static constexpr uint32_t RetryPauseMs = 250;

    enum class Activity { Idle = 0, WaitingForUpdate = 1, Updating = 2 };

    // The transport's failed transfers and this gateway's failed steps
    // together; it only grows.
    uint64_t Failures() const;
    // A step that ended without what it was to find out: an exchange that
    // failed, silence, an answer that does not fit, no mode found.
    void NoteFailedStep();
    // Whether a transfer or a step failed since the state was last read whole.
    bool IsStateStale() const;
    // A read of the identity or the name that was not whole outside the
    // bootloader is a failed step.
    void NoteRead(bool fWhole);
    // Sets the value when it was read whole, and otherwise only while the
    // key never held one that was.
    void TakeValue(AttributeMap& map, const std::string& key, const std::string& value, bool fWhole);
    void SetMode(OperationMode mode, Activity activity);
    void SetStatus(const std::string& key, DeviceAttribute::Value value);
    std::shared_ptr<Packet_t> QueryBinary(uint16_t command, uint16_t replyCommand, uint32_t replyLength);
    int32_t ExchangeRegister(TerminalCommand kind, int32_t registerNumber, int32_t value);
    void SendSwitch(const std::shared_ptr<Packet_t>& packet, const std::string& failure);
    // Raises "Failed to send packet to the device" on a short send.
    void SendRequest(const std::shared_ptr<Packet_t>& request, uint32_t baud);
    // Reads until untilMs, or until a read has brought at least one reply
    // framed as the template says, and returns the data of every such reply.
    // pending keeps what arrived since the last send and is not yet taken, so
    // a reply split over two reads is still found.
    std::vector<std::string> ReceiveReplies(const std::shared_ptr<Packet_t>& reply, uint32_t baud, int64_t untilMs,
                                            std::string& pending);
    // The run past its checks of the targets, on the stream of "main".
    void Flash(std::istream& stream);
    void FlashLines(std::istream& stream);
    void SendLine(const std::shared_ptr<Packet_t>& request, const std::shared_ptr<Packet_t>& reply);

    std::shared_ptr<UsbProtocol> m_usbProtocol;
    std::atomic<int32_t> m_mode;
    // Steps of this gateway that failed; it only grows.
    std::atomic<uint64_t> m_failedSteps{0};
    // The failures when the state was last read whole.
    std::atomic<uint64_t> m_readAtFailures{0};
    // The keys of the identity and the name that have held a value read
    // whole; touched by whoever holds the transport.
    std::set<std::string> m_readWhole;
    // Reads of a stale state that failed since the last update.
    std::atomic<int> m_failedStateReads{0};
};

} // namespace ORV
