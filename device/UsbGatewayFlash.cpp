#include "UsbGatewayDevice.h"

#include "DeviceException.h"
#include "Helpers.h"
#include "UsbProtocol.h"

#include <algorithm>
#include <istream>
#include <string>
#include <vector>

namespace ORV {

namespace {

const std::string MainTarget = "main";
const std::string MsgNoTarget = "Failed to get update data target ";
const std::string MsgNotConfirmed = "The device failed to confirm received packet";
const std::string MsgRejected = "The device rejected the firmware packet";
const std::string MsgUpdateFailed = "Failed to update firmware: ";
const std::string MsgStillInBootloader =
    "The device failed to flash the firmware, and a new firmware update is required";
const std::string MsgStreamFailed = "Failed to read the firmware data";

constexpr uint32_t LineTimeoutMs = 2000;
constexpr uint32_t FinishPauseMs = 2000;
constexpr uint8_t Accepted = '.';

// A stream that cannot tell its size is not taken for empty.
bool IsEmptyStream(std::istream& stream)
{
    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    stream.clear();
    stream.seekg(0, std::ios::beg);
    return end == 0;
}

} // namespace

void UsbGatewayDevice::UpdateFirmware(UpdateTargets targets)
{
    const auto lock = m_usbProtocol->Lock();
    // Checked before the switch: a gateway sent nothing stays in its bootloader.
    const auto target = targets.find(MainTarget);
    if (target == targets.end() || !target->second || IsEmptyStream(*target->second)) {
        throw DeviceException(MsgNoTarget + MainTarget);
    }
    m_failedStateReads = 0;
    try {
        Flash(*target->second);
    } catch (...) {
        // Whatever failed, the mode and identity last known may no longer be
        // the gateway's.
        NoteFailedStep();
        throw;
    }
}

void UsbGatewayDevice::Flash(std::istream& stream)
{
    // After a failed step the mode last known may no longer be the
    // gateway's: lines sent to an application that was thought a bootloader
    // are never confirmed.
    if (IsStateStale()) {
        DetectOperationMode();
    }
    const uint64_t failures = Failures();
    EnterBootloaderMode();
    FlashLines(stream);
    SleepMs(FinishPauseMs);
    OperationMode mode = OperationMode::Bootloader;
    try {
        mode = DetectOperationMode();
    } catch (const Exception&) {
        // The run is over: the row must not go on saying it is updating.
        SetStatus(CurrentActivityKey, ActivityNames[static_cast<size_t>(Activity::WaitingForUpdate)]);
        throw;
    }
    if (mode == OperationMode::Bootloader) {
        throw DeviceException(MsgStillInBootloader);
    }
    RefreshProperties();
    RefreshConfig();
    SetStatus(UpdateProgressKey, int32_t(0));
    if (Failures() == failures) {
        m_readAtFailures = failures;
    }
}

void UsbGatewayDevice::FlashLines(std::istream& stream)
{
    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    stream.seekg(0, std::ios::beg);
    stream.clear();
    // Counted here rather than asked of the stream, which reports -1 once a
    // last line without a line feed has taken it to its end.
    const uint64_t size = end > 0 ? static_cast<uint64_t>(end) : 0;
    uint64_t position = 0;

    auto request = std::make_shared<Packet_t>();
    auto reply = std::make_shared<Packet_t>();
    MakeBootloaderCommand(request, BootloaderCommand::LineRequest, nullptr, 0);
    MakeBootloaderCommand(reply, BootloaderCommand::ReplyTemplate, nullptr, 0);

    std::string line;
    for (;;) {
        try {
            std::getline(stream, line);
            const bool fEnded = stream.eof();
            if (stream.bad()) {
                throw DeviceException(MsgStreamFailed);
            }
            if (stream.fail()) {
                if (position < size) {
                    throw DeviceException(MsgStreamFailed);
                }
                return;
            }
            position += line.size() + (fEnded ? 0 : 1);
            if (fEnded && position < size) {
                throw DeviceException(MsgStreamFailed);
            }
            line.push_back('\n');
            request->SetData(line.data(), static_cast<uint32_t>(line.size()));
            SendLine(request, reply);
            SetStatus(CurrentActivityKey, ActivityNames[static_cast<size_t>(Activity::Updating)]);
            SetStatus(UpdateProgressKey,
                      static_cast<uint32_t>(size == 0 ? 100 : std::min<uint64_t>(position * 100 / size, 100)));
            if (fEnded) {
                return;
            }
        } catch (const Exception& error) {
            SetStatus(CurrentActivityKey, ActivityNames[static_cast<size_t>(Activity::WaitingForUpdate)]);
            SetStatus(UpdateProgressKey, int32_t(0));
            throw DeviceException(BuildMessage(MsgUpdateFailed, error.what()));
        }
    }
}

// The line goes out again after each read window and pause without an
// answer, until one comes or the line's time is up. A bootloader slow over a
// line (a sector erase) answers every copy it got, one after the other: an
// answer during the pause is this line's all the same, and the answers still
// owed are taken before the next line goes out, never for the next line's.
void UsbGatewayDevice::SendLine(const std::shared_ptr<Packet_t>& request, const std::shared_ptr<Packet_t>& reply)
{
    const int64_t deadline = NowMs() + LineTimeoutMs;
    std::string pending;
    size_t sent = 0;
    std::vector<std::string> answers;
    for (;;) {
        SendRequest(request, BootloaderBaud);
        pending.clear();
        ++sent;
        answers = ReceiveReplies(reply, BootloaderBaud, NowMs() + ReadWindowMs, pending);
        if (!answers.empty()) {
            break;
        }
        if (NowMs() >= deadline) {
            throw DeviceException(MsgNotConfirmed);
        }
        answers = ReceiveReplies(reply, BootloaderBaud, NowMs() + RetryPauseMs, pending);
        if (!answers.empty()) {
            break;
        }
    }
    for (size_t answered = 0;;) {
        for (const std::string& answer : answers) {
            if (static_cast<uint8_t>(answer[0]) != Accepted) {
                throw DeviceException(MsgRejected);
            }
        }
        answered += answers.size();
        if (answered >= sent) {
            return;
        }
        // Each copy may take the line's own time after the answer before it;
        // a copy lost on the way owes nothing.
        answers = ReceiveReplies(reply, BootloaderBaud, NowMs() + LineTimeoutMs, pending);
        if (answers.empty()) {
            return;
        }
    }
}

} // namespace ORV
