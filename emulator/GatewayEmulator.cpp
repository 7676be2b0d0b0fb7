/*
 * Plays a gateway behind the emulated bridge in three modes: a terminal taking "$R" register
 * commands that end in CR, an application exchanging binary frames with an 8-byte header, and a
 * bootloader taking STX-prefixed S-record lines that end in LF. OnHostWrite handles each host
 * write: it advances a modelled line time and settles a pending restart. It then drops the bytes
 * during a mode change, at the wrong baud or line format, or while silent or booting; otherwise it
 * appends them to m_received and parses them for the current mode. Every reply goes through
 * Answer, which can truncate, echo, add noise, hold, or time the reply before SendToHost.
 * m_gatewayMutex guards all gateway state, and unplugging happens after it is released.
 */
#include "GatewayEmulator.h"

#include "EmulatedFtdiDriver.h"

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <vector>

namespace ORV {

namespace {

// Terminal and application listen at CommandBaud and the bootloader at BootloaderBaud; a write at
// any other rate is dropped.
constexpr uint32_t CommandBaud = 115200;
constexpr uint32_t BootloaderBaud = 38400;
// Start bit, eight data bits and a stop bit. Example: a 12-byte frame at 115200 baud takes 120 /
// 115200 s, about 1.04 ms, on the wire.
constexpr uint32_t BitsPerByte = 10;
// OnHostWrite keeps only the newest 4096 unparsed bytes.
constexpr size_t MaxReceived = 4096;
constexpr size_t BinaryHeaderSize = 8;
constexpr size_t DeviceInfoLength = 45;
constexpr size_t VersionInfoLength = 12;
// The constructor seeds this register with 1 unless the given registers already hold it; writing 0
// to it leaves the terminal.
constexpr int32_t ModeRegister = 13;
// The bootloader acknowledges this exact line without recording it as part of the image.
const std::string ProbeLine = "S0030000FC\n";

// The gateway's own times, each inside the pause the host waits for it: 250 ms
// after a switching command, 2000 ms after the image. The application starts
// late enough after the restart that the host's probes need their retries.
constexpr std::chrono::milliseconds ModeChangeTime(150);
// Used instead of ModeChangeTime when slow mode entry is set.
constexpr std::chrono::milliseconds SlowModeChangeTime(1200);
// A write inside this window after the restart point cancels the restart and keeps the bootloader;
// the first write after it finishes the restart.
constexpr std::chrono::milliseconds RestartHoldWindow(1500);
// Measured from the restart point, so the application ignores writes for 2000 ms after the hold
// window ends.
constexpr std::chrono::milliseconds RestartTime(3500);

// Header: STX, the big-endian total length including the header, STX, 0xFF, 0xFF, and the
// big-endian command. Example: command 31 with a 45-byte payload has length 53, so bytes 1 and 2
// are 0x00 and 0x35.
std::string BinaryFrame(uint16_t command, const std::string& payload)
{
    const size_t length = BinaryHeaderSize + payload.size();
    std::string frame = {'\x02',
                         static_cast<char>(length >> 8),
                         static_cast<char>(length & 0xFF),
                         '\x02',
                         '\xFF',
                         '\xFF',
                         static_cast<char>(command >> 8),
                         static_cast<char>(command & 0xFF)};
    return frame + payload;
}

// The "major.minor.rev" text in the data of a header record (S0), if any.
std::optional<std::array<int, 3>> HeaderVersion(const std::string& line)
{
    // "S0", count, a 16-bit address, the data, a checksum.
    if (line.size() < 10 || line.compare(0, 2, "S0") != 0) {
        return std::nullopt;
    }
    std::string text;
    // Decodes the hex pairs from offset 8 (after "S0", the count and the four address digits). The
    // bound stops before the two checksum digits whether or not a trailing LF follows.
    for (size_t i = 8; i + 4 <= line.size(); i += 2) {
        text += static_cast<char>(std::strtol(line.substr(i, 2).c_str(), nullptr, 16));
    }
    std::smatch match;
    // Takes the first dotted triple anywhere in the text; with at most five digits each, stoi
    // cannot overflow.
    static const std::regex version(R"((\d{1,3})\.(\d{1,3})\.(\d{1,5}))");
    if (!std::regex_search(text, match, version)) {
        return std::nullopt;
    }
    return std::array<int, 3>{std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3])};
}

bool IsTerminationRecord(const std::string& record)
{
    // Only the type digit is checked; validity is IsValidRecord's job.
    return record.size() >= 2 && record[0] == 'S' && (record[1] == '7' || record[1] == '8' || record[1] == '9');
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// A Motorola S-record of a known type whose count and checksum agree.
bool IsValidRecord(const std::string& record)
{
    // Address bytes per record type digit; S4 is marked -1 and rejected.
    static const int AddressSizes[10] = {2, 2, 3, 4, -1, 2, 3, 4, 3, 2};
    // The even-length test guarantees a pair for every digit read below, and the minimum length
    // guarantees a count byte.
    if (record.size() < 4 || record.size() % 2 != 0 || record[0] != 'S' || HexDigit(record[1]) < 0
        || HexDigit(record[1]) > 9 || AddressSizes[HexDigit(record[1])] < 0) {
        return false;
    }
    std::vector<int> bytes;
    for (size_t i = 2; i < record.size(); i += 2) {
        const int high = HexDigit(record[i]);
        const int low = HexDigit(record[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes.push_back(high * 16 + low);
    }
    const int addressSize = AddressSizes[HexDigit(record[1])];
    // The count byte must equal the number of bytes after it and cover at least the address plus
    // the checksum. Example: "S9030000FC" has count 3, three bytes after it, and needs 2 + 1.
    if (bytes[0] != static_cast<int>(bytes.size()) - 1 || bytes[0] < addressSize + 1) {
        return false;
    }
    int sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        sum += bytes[i];
    }
    // The checksum is the ones' complement of the low byte of the sum; for "S9030000FC" the sum is
    // 3 and ~3 & 0xFF is 0xFC.
    return (~sum & 0xFF) == bytes.back();
}

} // namespace

GatewayEmulator::GatewayEmulator(std::string szSerialNumber, std::string szDescription, GatewayMode mode,
                                 GatewayFirmware firmware, GatewayRegisters registers, std::string szName)
    : EmulatedFtdiDevice(std::move(szSerialNumber), std::move(szDescription))
    , m_mode(mode)
    , m_firmware(firmware)
    , m_firmwareAfterFlash(firmware)
    , m_registers(std::move(registers))
    , m_name(std::move(szName))
{
    // emplace does not overwrite, so a mode register given by the caller stays.
    m_registers.emplace(ModeRegister, 1);
}

GatewayMode GatewayEmulator::Mode() const
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    // Reports the application as soon as the hold window has passed, even though FinishRestart
    // only runs on the next write.
    return IsRestarted(Clock::now()) ? GatewayMode::Application : m_mode;
}

GatewayFirmware GatewayEmulator::Firmware() const
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    return IsRestarted(Clock::now()) ? m_firmwareAfterFlash : m_firmware;
}

bool GatewayEmulator::IsRestarted(TimePoint now) const
{
    return m_restartedAt && now >= *m_restartedAt + RestartHoldWindow;
}

void GatewayEmulator::FinishRestart()
{
    m_mode = GatewayMode::Application;
    m_firmware = m_firmwareAfterFlash;
    // Booting ends 3500 ms after the restart point, not after this call.
    m_bootingUntil = *m_restartedAt + RestartTime;
    m_restartedAt.reset();
}

void GatewayEmulator::ChangeMode(GatewayMode mode, TimePoint now)
{
    m_mode = mode;
    m_received.clear();
    // Clearing the buffer keeps bytes of the old protocol away from the new parser; writes before
    // m_changingUntil are counted as missed.
    m_changingUntil = now + (m_fSlowModeEntry ? SlowModeChangeTime : ModeChangeTime);
}

std::vector<std::string> GatewayEmulator::ImageLines() const
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    return m_imageLines;
}

std::vector<std::string> GatewayEmulator::StoredLines() const
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    return m_storedLines;
}

void GatewayEmulator::SetFirmwareAfterFlash(GatewayFirmware firmware)
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    m_firmwareAfterFlash = firmware;
}

void GatewayEmulator::SetVersionFromImageHeader(bool fOn)
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    m_fVersionFromImageHeader = fOn;
}

int GatewayEmulator::MissedWrites() const
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    return m_missedWrites;
}

void GatewayEmulator::SetSilent(bool fSilent)
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    m_fSilent = fSilent;
}

void GatewayEmulator::SetSilentAfterImage(bool fSilent)
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    m_fSilentAfterImage = fSilent;
    // Turning this off also ends silence already started by an image; turning it on takes effect
    // only at the next finished image.
    m_fSilentSinceImage = m_fSilentSinceImage && fSilent;
}

void GatewayEmulator::SetStayInTerminal(bool fStay)
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    m_fStayInTerminal = fStay;
}

void GatewayEmulator::SetSlowModeEntry(bool fSlow)
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    m_fSlowModeEntry = fSlow;
}

void GatewayEmulator::SetStayInBootloader(bool fStay)
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    m_fStayInBootloader = fStay;
}

void GatewayEmulator::SetRejectedLine(std::string line)
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    m_rejectedLine = std::move(line);
}

void GatewayEmulator::SetLineAnswerDelay(std::string line, std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    m_lineAnswerDelays[std::move(line)] = delay;
}

void GatewayEmulator::SetNeverAcknowledge(bool fNever)
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    m_fNeverAcknowledge = fNever;
}

void GatewayEmulator::SetEmptyAcknowledge(bool fEmpty)
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    m_fEmptyAcknowledge = fEmpty;
}

void GatewayEmulator::SetUnplugAfterLines(int lines, std::weak_ptr<EmulatedFtdiDriver> pDriver)
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    m_unplugAfterLines = lines;
    m_pDriver = std::move(pDriver);
}

void GatewayEmulator::SetRegisterReply(int32_t registerNumber, std::string szData)
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    m_registerReplies[registerNumber] = std::move(szData);
}

void GatewayEmulator::SetLoseFirstCopies(bool fLose)
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    m_fLoseFirstCopies = fLose;
}

void GatewayEmulator::SetEcho(bool fEcho)
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    m_fEcho = fEcho;
}

void GatewayEmulator::SetNoise(std::string szNoise)
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    m_noise = std::move(szNoise);
}

void GatewayEmulator::SetTruncatedAnswers(int count)
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    m_truncatedAnswers = count;
}

void GatewayEmulator::SetWireTimeModel(bool fOn)
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    m_fWireTime = fOn;
}

void GatewayEmulator::HoldAnswers(bool fHold)
{
    {
        std::lock_guard<std::mutex> lock(m_gatewayMutex);
        m_fHold = fHold;
    }
    if (!fHold) {
        // Held answers go out at once, in the order they were made, with no wire timing.
        ReleaseHeldAnswers();
    }
}

bool GatewayEmulator::WaitForHeldAnswers(size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_gatewayMutex);
    // Answer notifies m_held each time it holds a reply; returns false if the count is not reached
    // in time.
    return m_held.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_heldAnswers.size() >= count; });
}

size_t GatewayEmulator::HeldAnswerCount() const
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    return m_heldAnswers.size();
}

void GatewayEmulator::ReleaseHeldAnswers()
{
    std::vector<std::string> answers;
    {
        std::lock_guard<std::mutex> lock(m_gatewayMutex);
        // The answers are sent after the gateway lock is released.
        answers.swap(m_heldAnswers);
    }
    for (const auto& answer : answers) {
        SendToHost(answer.data(), answer.size());
    }
}

std::vector<EmulatedFtdiDevice::Clock::time_point> GatewayEmulator::ArrivalsOf(const std::string& request) const
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    const auto arrivals = m_arrivals.find(request);
    // Keys are the exact request bytes: a terminal line with its CR, or a whole frame.
    return arrivals == m_arrivals.end() ? std::vector<TimePoint>() : arrivals->second;
}

void GatewayEmulator::FailAfterAnswering(std::string request, FtOperation operation, FtStatus status, int answers)
{
    std::lock_guard<std::mutex> lock(m_gatewayMutex);
    m_failAfterAnswering = AnswerFault{std::move(request), operation, status, answers};
}

void GatewayEmulator::Heard(const std::string& request, TimePoint frameEnd)
{
    m_arrivals[request].push_back(frameEnd);
}

EmulatedFtdiDevice::Clock::duration GatewayEmulator::WireTime(size_t bytes) const
{
    // Zero when the model is off or the baud is 0.
    if (!m_fWireTime || m_baudRate == 0) {
        return Clock::duration::zero();
    }
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
        static_cast<double>(bytes * BitsPerByte) / static_cast<double>(m_baudRate)));
}

void GatewayEmulator::OnHostWrite(const uint8_t* data, size_t length, uint32_t baudRate,
                                  const EmulatedLineSettings& line)
{
    std::shared_ptr<EmulatedFtdiDriver> pUnplug;
    {
        std::lock_guard<std::mutex> lock(m_gatewayMutex);
        const TimePoint now = Clock::now();
        m_baudRate = baudRate;
        // Writes queue back to back: one sent before the previous has finished on the wire starts
        // when the line is free. m_lineFreeAt then serves as the frame end for Heard and answers.
        const TimePoint start = std::max(now, m_lineFreeAt);
        m_lineFreeAt = start + WireTime(length);
        // The restart is settled before any drop check, so even a write at the wrong baud cancels
        // or finishes it.
        if (IsRestarted(now)) {
            FinishRestart();
        } else if (m_restartedAt) {
            // Bytes early in the restart tell the bootloader a host wants it.
            m_restartedAt.reset();
        }
        // During a mode change the write is lost and any partial input is discarded too.
        if (now < m_changingUntil) {
            ++m_missedWrites;
            m_received.clear();
            return;
        }
        const uint32_t expected = m_mode == GatewayMode::Bootloader ? BootloaderBaud : CommandBaud;
        // Each drop also clears partial input, so fragments never join bytes accepted later.
        if (m_fSilent || m_fSilentSinceImage || now < m_bootingUntil || baudRate != expected
            || !line.Is8N1WithoutFlowControl()) {
            m_received.clear();
            return;
        }
        m_received.append(reinterpret_cast<const char*>(data), length);
        switch (m_mode) {
        case GatewayMode::Terminal:
            ParseTerminal(m_lineFreeAt, pUnplug);
            break;
        case GatewayMode::Application:
            ParseApplication(m_lineFreeAt);
            break;
        case GatewayMode::Bootloader:
            ParseBootloader(m_lineFreeAt, pUnplug);
            break;
        }
        if (m_received.size() > MaxReceived) {
            m_received.erase(0, m_received.size() - MaxReceived);
        }
    }
    // Detaching happens outside the gateway lock; shared_from_this requires the emulator to be
    // owned by a shared_ptr.
    if (pUnplug) {
        pUnplug->Detach(shared_from_this());
    }
}

void GatewayEmulator::ParseTerminal(TimePoint frameEnd, std::shared_ptr<EmulatedFtdiDriver>& pUnplug)
{
    // Each CR-terminated line is cut from the buffer before handling; the loop ends when no CR is
    // left or a line changed the mode.
    for (size_t end = m_received.find('\r'); end != std::string::npos && m_mode == GatewayMode::Terminal;
         end = m_received.find('\r')) {
        const std::string line = m_received.substr(0, end);
        m_received.erase(0, end + 1);
        HandleTerminalLine(line, frameEnd);
    }
    // The rest belongs to the mode just entered.
    if (m_mode == GatewayMode::Application) {
        ParseApplication(frameEnd);
    } else if (m_mode == GatewayMode::Bootloader) {
        ParseBootloader(frameEnd, pUnplug);
    }
}

void GatewayEmulator::HandleTerminalLine(const std::string& line, TimePoint frameEnd)
{
    // A command starts at its '$'; what came before it is line noise.
    const size_t start = line.rfind("$R");
    if (start == std::string::npos || start + 4 > line.size() || line[start + 3] != ' ') {
        return;
    }
    // The CR is added back so the key matches what the host sent.
    const std::string request = line.substr(start) + "\r";
    Heard(request, frameEnd);
    const char kind = line[start + 2];
    const char* arguments = line.c_str() + start + 4;
    char* end = nullptr;
    const long registerNumber = std::strtol(arguments, &end, 10);
    // A missing register number is ignored, though the request was already recorded by Heard.
    if (end == arguments) {
        return;
    }
    const auto number = static_cast<int32_t>(registerNumber);
    if (kind == 'R') {
        // With losing on, the first copy gets no answer; a set reply text overrides the stored
        // value, and an unknown register gets no answer at all.
        if (LosesFirstCopy(request)) {
            return;
        }
        const auto reply = m_registerReplies.find(number);
        if (reply != m_registerReplies.end()) {
            Answer(request, "$REG," + reply->second + "\r", frameEnd);
            return;
        }
        const auto value = m_registers.find(number);
        if (value != m_registers.end()) {
            Answer(request, "$REG," + std::to_string(number) + "," + std::to_string(value->second) + "\r",
                   frameEnd);
        }
        return;
    }
    if (kind != 'W') {
        return;
    }
    const char* valueText = end;
    const long value = std::strtol(valueText, &end, 10);
    // Writes to the mode register are never lost.
    if (end == valueText || (number != ModeRegister && LosesFirstCopy(request))) {
        return;
    }
    // The value is stored even when a set reply text replaces the answer.
    m_registers[number] = static_cast<int32_t>(value);
    const auto reply = m_registerReplies.find(number);
    Answer(request,
           "$REG,"
               + (reply != m_registerReplies.end() ? reply->second
                                                   : std::to_string(number) + "," + std::to_string(value))
               + "\r",
           frameEnd);
    // The answer was queued first, then the mode changes from the frame end.
    if (number == ModeRegister && value == 0 && !m_fStayInTerminal) {
        ChangeMode(GatewayMode::Application, frameEnd);
    }
}

void GatewayEmulator::ParseApplication(TimePoint frameEnd)
{
    while (m_mode == GatewayMode::Application) {
        // Skips to the first STX; with no STX left, everything is discarded.
        const size_t start = m_received.find('\x02');
        if (start == std::string::npos) {
            m_received.clear();
            return;
        }
        m_received.erase(0, start);
        if (m_received.size() < BinaryHeaderSize) {
            return;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(m_received.data());
        const size_t length = (static_cast<size_t>(bytes[1]) << 8) | bytes[2];
        // A bad header or a length shorter than the header drops only this STX, and the search
        // resumes at the next one.
        if (bytes[3] != 0x02 || bytes[4] != 0xFF || bytes[5] != 0xFF || length < BinaryHeaderSize) {
            m_received.erase(0, 1);
            continue;
        }
        // Waits for more bytes until the whole frame has arrived.
        if (m_received.size() < length) {
            return;
        }
        const auto command = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
        const std::string frame = m_received.substr(0, length);
        m_received.erase(0, length);
        HandleBinaryCommand(frame, command, frameEnd);
    }
}

void GatewayEmulator::HandleBinaryCommand(const std::string& frame, uint16_t command, TimePoint frameEnd)
{
    // Every complete frame is recorded, including unknown commands and mode switches, which get no
    // answer.
    Heard(frame, frameEnd);
    switch (command) {
    case 30: {
        if (LosesFirstCopy(frame)) {
            break;
        }
        // The name is cut or padded with zeros to exactly 45 bytes.
        std::string name = m_name.substr(0, DeviceInfoLength);
        name.resize(DeviceInfoLength, '\0');
        Answer(frame, BinaryFrame(31, name), frameEnd);
        break;
    }
    case 56: {
        if (LosesFirstCopy(frame)) {
            break;
        }
        // Bytes 2 and 3 carry major and minor, bytes 4 and 5 the big-endian serial; the rest stay
        // zero.
        std::string version(VersionInfoLength, '\0');
        version[2] = static_cast<char>(m_firmware.major);
        version[3] = static_cast<char>(m_firmware.minor);
        version[4] = static_cast<char>(m_firmware.serial >> 8);
        version[5] = static_cast<char>(m_firmware.serial & 0xFF);
        Answer(frame, BinaryFrame(57, version), frameEnd);
        break;
    }
    case 77:
        ChangeMode(GatewayMode::Bootloader, frameEnd);
        break;
    case 78:
        ChangeMode(GatewayMode::Terminal, frameEnd);
        break;
    default:
        break;
    }
}

void GatewayEmulator::ParseBootloader(TimePoint frameEnd, std::shared_ptr<EmulatedFtdiDriver>& pUnplug)
{
    // Stops once an unplug has been requested, leaving the rest of the buffer unparsed.
    while (m_mode == GatewayMode::Bootloader && !pUnplug) {
        const size_t start = m_received.find('\x02');
        if (start == std::string::npos) {
            m_received.clear();
            return;
        }
        const size_t end = m_received.find('\n', start);
        // An incomplete line is kept from its STX until its LF arrives.
        if (end == std::string::npos) {
            m_received.erase(0, start);
            return;
        }
        const std::string frame = m_received.substr(start, end + 1 - start);
        m_received.erase(0, end + 1);
        // The line drops the STX but keeps the LF.
        const std::string line = frame.substr(1);
        Heard(frame, frameEnd);
        if (line == ProbeLine) {
            // Going through WorkOn puts the probe in the same queue as image lines, so a delay set
            // for it also holds back later lines.
            Answer(frame, "\x02" "A.\n", WorkOn(line, frameEnd));
        } else {
            HandleImageLine(frame, line, frameEnd, pUnplug);
        }
    }
}

void GatewayEmulator::HandleImageLine(const std::string& frame, const std::string& line, TimePoint frameEnd,
                                      std::shared_ptr<EmulatedFtdiDriver>& pUnplug)
{
    // Example: with 3 set, the fourth line is neither recorded nor answered, and the device asks
    // to be unplugged instead.
    if (m_unplugAfterLines > 0 && static_cast<int>(m_imageLines.size()) == m_unplugAfterLines) {
        pUnplug = m_pDriver.lock();
        return;
    }
    // Every line, valid or not, goes into m_imageLines; only accepted lines reach m_storedLines
    // below.
    m_imageLines.push_back(line);
    if (m_fVersionFromImageHeader) {
        // Any header line carrying a version replaces an earlier one.
        if (const auto version = HeaderVersion(line)) {
            m_imageVersion = version;
        }
    }
    if (m_fNeverAcknowledge) {
        return;
    }
    const TimePoint done = WorkOn(line, frameEnd);
    if (m_fEmptyAcknowledge) {
        Answer(frame, "\x02" "A\n", done);
        return;
    }
    // The bootloader takes CR LF line ends and skips blank lines.
    std::string record = line.substr(0, line.size() - 1);
    if (!record.empty() && record.back() == '\r') {
        record.pop_back();
    }
    // The rejected line is compared with its LF included.
    if (line == m_rejectedLine || (!record.empty() && !IsValidRecord(record))) {
        Answer(frame, "\x02" "A?\n", done);
        return;
    }
    m_storedLines.push_back(line);
    Answer(frame, "\x02" "A.\n", done);
    // Only an accepted termination record ends the image, and only when the bootloader is not told
    // to stay.
    if (!IsTerminationRecord(record) || m_fStayInBootloader) {
        return;
    }
    // The header version sets major and minor of the firmware after the flash and puts its third
    // part in register 5.
    if (m_imageVersion) {
        m_firmwareAfterFlash.major = static_cast<uint8_t>((*m_imageVersion)[0]);
        m_firmwareAfterFlash.minor = static_cast<uint8_t>((*m_imageVersion)[1]);
        m_registers[5] = (*m_imageVersion)[2];
        m_imageVersion.reset();
    }
    m_fSilentSinceImage = m_fSilentAfterImage;
    // The restart point is the acknowledgement time; Mode and Firmware change 1500 ms later.
    m_restartedAt = done;
}

bool GatewayEmulator::LosesFirstCopy(const std::string& request)
{
    // The set fills only while losing is on; insert succeeds once per distinct request, so only
    // its first copy is lost.
    return m_fLoseFirstCopies && m_heardRequests.insert(request).second;
}

GatewayEmulator::TimePoint GatewayEmulator::WorkOn(const std::string& line, TimePoint frameEnd)
{
    const auto delay = m_lineAnswerDelays.find(line);
    // Lines are worked on one after another. Example: two lines both ending at t, each with a 100
    // ms delay, finish at t+100 and t+200 ms.
    const TimePoint start = std::max(frameEnd, m_bootloaderFreeAt);
    m_bootloaderFreeAt = start + (delay != m_lineAnswerDelays.end() ? delay->second : Clock::duration::zero());
    return m_bootloaderFreeAt;
}

void GatewayEmulator::Answer(const std::string& request, std::string reply, TimePoint readyAt)
{
    if (m_truncatedAnswers > 0) {
        --m_truncatedAnswers;
        // Example: a 53-byte frame shrinks to 26 bytes.
        reply.resize(reply.size() / 2);
    }
    if (m_failAfterAnswering && m_failAfterAnswering->request == request) {
        // Arms a one-shot fault on this device's table, once per matching answer until the count
        // runs out.
        Faults().Fail(m_failAfterAnswering->operation, m_failAfterAnswering->status, 1);
        if (--m_failAfterAnswering->answers <= 0) {
            m_failAfterAnswering.reset();
        }
    }
    // Noise and echo are added after truncation, so they are never cut.
    const std::string answer = m_noise + (m_fEcho ? request : std::string()) + reply;
    if (m_fHold) {
        m_heldAnswers.push_back(answer);
        m_held.notify_all();
        return;
    }
    TimePoint when = readyAt;
    // Replies queue back to back on the return line, then the device latency is added; without the
    // model the reply is readable at readyAt.
    if (m_fWireTime) {
        const TimePoint start = std::max(readyAt, m_answerFreeAt);
        m_answerFreeAt = start + WireTime(answer.size());
        when = m_answerFreeAt + std::chrono::milliseconds(Latency());
    }
    SendToHost(answer.data(), answer.size(), when);
}

} // namespace ORV
