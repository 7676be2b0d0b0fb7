#pragma once

#include "EmulatedFtdiDevice.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ORV {

class EmulatedFtdiDriver;

enum class GatewayMode { Terminal, Application, Bootloader };

// What the version reply carries.
struct GatewayFirmware
{
    uint8_t major = 0;
    uint8_t minor = 0;
    uint16_t serial = 0;
};

// Terminal registers by number; register 13 always answers.
using GatewayRegisters = std::map<int32_t, int32_t>;

// The device side of the gateway wire protocol behind an emulated FTDI
// bridge. It parses what the host writes at the bridge's baud rate and 8N1
// without flow control (anything else is garbage to it) and answers as a
// gateway would, in a gateway's own time: a mode change takes a moment in
// which bytes are lost, and after a complete image the gateway restarts,
// held in its bootloader by bytes that arrive early in the restart. The
// bootloader works through the lines it receives one at a time: a line that
// arrives while it is busy waits its turn in the receive buffer.
class GatewayEmulator : public EmulatedFtdiDevice, public std::enable_shared_from_this<GatewayEmulator>
{
public:
    GatewayEmulator(std::string szSerialNumber, std::string szDescription, GatewayMode mode,
                    GatewayFirmware firmware, GatewayRegisters registers, std::string szName);

    GatewayMode Mode() const;
    GatewayFirmware Firmware() const;
    // Firmware lines received in bootloader mode, with their line feed; the
    // mode probe's line is not one of them.
    std::vector<std::string> ImageLines() const;
    // The image lines the bootloader accepted, in the order it wrote them; a
    // copy of a line is written again at the same address.
    std::vector<std::string> StoredLines() const;

    // The version taken when a complete image leaves the bootloader.
    void SetFirmwareAfterFlash(GatewayFirmware firmware);
    // A complete image whose header record (S0) holds a text "major.minor.rev"
    // gives its major and minor to the version and its rev to register 5, as
    // built firmware would; an image without one leaves the version above.
    void SetVersionFromImageHeader(bool fOn);

    // Host writes that arrived while the gateway was changing modes, lost.
    int MissedWrites() const;

    // Fault switches. Silent answers nothing at all.
    void SetSilent(bool fSilent);
    // Acknowledges the whole image, then answers nothing until the switch is
    // turned off; it restarts meanwhile as after any image, so it may then be
    // running its new application.
    void SetSilentAfterImage(bool fSilent);
    // Answers the write of register 13 but stays in terminal mode.
    void SetStayInTerminal(bool fStay);
    // Mode changes and the bootloader's start take well over a second.
    void SetSlowModeEntry(bool fSlow);
    // A complete image leaves the gateway in its bootloader; with the mode
    // Bootloader this is a gateway whose application never starts.
    void SetStayInBootloader(bool fStay);
    // Answers every copy of this image line (with its line feed) with a rejection.
    void SetRejectedLine(std::string line);
    // The bootloader works on every copy of this image line (with its line
    // feed) for delay before it answers, as it does while erasing a sector.
    void SetLineAnswerDelay(std::string line, std::chrono::milliseconds delay);
    // Image lines go unanswered; the mode probe's line still gets its answer.
    void SetNeverAcknowledge(bool fNever);
    // Answers image lines with STX 'A' LF, an acknowledgement without its data byte.
    void SetEmptyAcknowledge(bool fEmpty);
    // Detached from the driver when image line lines + 1 arrives; 0 never.
    void SetUnplugAfterLines(int lines, std::weak_ptr<EmulatedFtdiDriver> pDriver);
    // The text between "$REG," and CR that answers a register's read or write.
    void SetRegisterReply(int32_t registerNumber, std::string szData);
    // In terminal and application mode the first copy of each answered
    // request is lost on the line; every later copy is answered. Switching
    // commands always get through.
    void SetLoseFirstCopies(bool fLose);
    void SetEcho(bool fEcho);
    void SetNoise(std::string szNoise);
    // The next count answers lose their second half.
    void SetTruncatedAnswers(int count);

    // Answers arrive after the wire time of request and answer (10 bits per
    // byte at the baud rate) plus the bridge's latency timer.
    void SetWireTimeModel(bool fOn);

    // When each copy of this request arrived, the request as it came over
    // the line: a terminal request with its CR, a binary frame, or a
    // bootloader frame (STX, the line, its line feed).
    std::vector<Clock::time_point> ArrivalsOf(const std::string& request) const;
    // Once the gateway has answered this request (in the form above), the
    // bridge's next call of the operation fails once with the status; so
    // after each of the first `answers` answers to it.
    void FailAfterAnswering(std::string request, FtOperation operation, FtStatus status, int answers = 1);

    // Held answers wait until released; turning holding off releases them.
    void HoldAnswers(bool fHold);
    bool WaitForHeldAnswers(size_t count, int timeoutMs);
    size_t HeldAnswerCount() const;
    void ReleaseHeldAnswers();

protected:
    void OnHostWrite(const uint8_t* data, size_t length, uint32_t baudRate,
                     const EmulatedLineSettings& line) override;

private:
    using TimePoint = Clock::time_point;

    void ParseTerminal(TimePoint frameEnd, std::shared_ptr<EmulatedFtdiDriver>& pUnplug);
    void ParseApplication(TimePoint frameEnd);
    void ParseBootloader(TimePoint frameEnd, std::shared_ptr<EmulatedFtdiDriver>& pUnplug);
    void HandleTerminalLine(const std::string& line, TimePoint frameEnd);
    void HandleBinaryCommand(const std::string& frame, uint16_t command, TimePoint frameEnd);
    void HandleImageLine(const std::string& frame, const std::string& line, TimePoint frameEnd,
                         std::shared_ptr<EmulatedFtdiDriver>& pUnplug);
    // Whether this is the first copy of an answered request, lost on the line.
    bool LosesFirstCopy(const std::string& request);
    // When the bootloader is done with a line whose frame ended at frameEnd.
    TimePoint WorkOn(const std::string& line, TimePoint frameEnd);
    void Answer(const std::string& request, std::string reply, TimePoint readyAt);
    void Heard(const std::string& request, TimePoint frameEnd);
    // Changes to the mode, deaf until the change is done.
    void ChangeMode(GatewayMode mode, TimePoint now);
    // Whether a restart after the image has gone past its hold window by now.
    bool IsRestarted(TimePoint now) const;
    void FinishRestart();
    Clock::duration WireTime(size_t bytes) const;

    mutable std::mutex m_gatewayMutex;
    std::condition_variable m_held;
    GatewayMode m_mode;
    GatewayFirmware m_firmware;
    GatewayFirmware m_firmwareAfterFlash;
    bool m_fVersionFromImageHeader = false;
    std::optional<std::array<int, 3>> m_imageVersion;
    GatewayRegisters m_registers;
    std::map<int32_t, std::string> m_registerReplies;
    const std::string m_name;
    std::string m_received;
    std::vector<std::string> m_imageLines;
    std::vector<std::string> m_storedLines;
    std::map<std::string, std::chrono::milliseconds> m_lineAnswerDelays;
    TimePoint m_bootloaderFreeAt;
    uint32_t m_baudRate = 0;

    bool m_fSilent = false;
    bool m_fSilentAfterImage = false;
    bool m_fSilentSinceImage = false;
    bool m_fStayInTerminal = false;
    bool m_fSlowModeEntry = false;
    // Deaf while a mode change runs (writes then are counted as missed) and
    // while the application starts after a restart.
    TimePoint m_changingUntil;
    TimePoint m_bootingUntil;
    int m_missedWrites = 0;
    std::optional<TimePoint> m_restartedAt;
    bool m_fStayInBootloader = false;
    std::string m_rejectedLine;
    bool m_fNeverAcknowledge = false;
    bool m_fEmptyAcknowledge = false;
    int m_unplugAfterLines = 0;
    std::weak_ptr<EmulatedFtdiDriver> m_pDriver;
    bool m_fLoseFirstCopies = false;
    std::set<std::string> m_heardRequests;
    bool m_fEcho = false;
    std::string m_noise;
    int m_truncatedAnswers = 0;
    bool m_fWireTime = false;
    TimePoint m_lineFreeAt;
    TimePoint m_answerFreeAt;
    bool m_fHold = false;
    std::vector<std::string> m_heldAnswers;
    std::map<std::string, std::vector<TimePoint>> m_arrivals;
    struct AnswerFault
    {
        std::string request;
        FtOperation operation;
        FtStatus status;
        int answers;
    };
    std::optional<AnswerFault> m_failAfterAnswering;
};

} // namespace ORV
