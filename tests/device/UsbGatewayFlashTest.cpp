/*
 * Drives the USB gateway's firmware update against an emulated gateway and driver, checking what
 * the host sends, what the emulated bootloader stores, the status and identity the device reports
 * during and after a run, and the errors raised. Small S-record images are built from three fixed
 * lines. RunStepped and the held-line fixture hold each emulator answer so the status can be
 * sampled mid-run. Parameter tables feed unusable targets, faults at the end check, failing steps
 * and answer delays into parameterised suites, and FailingStream gives an image whose reads break
 * before its reported end. Every failing case also checks that the transport lock is free again.
 */
#include "GatewayFixture.h"

#include "LogReader.h"

#include <Helpers.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <thread>
#include <vector>

using namespace ORV;
using namespace ORV::TestSupport;

namespace {

const std::string Line1 = "S1060000010203F3\n";
const std::string Line2 = "S1060004040506E6\n";
const std::string Termination = "S9030000FC\n";
const std::string ThreeLines = Line1 + Line2 + Termination;

// Builds the target map with the single "main" entry the update looks for; each call makes a fresh
// stream at position 0, so each run needs its own map.
UpdateTargets MainTarget(const std::string& image)
{
    return {{"main", std::make_shared<std::istringstream>(image)}};
}

// The lines as written, each copy of a line written again at its address folded into one.
std::vector<std::string> WithoutRewrites(const std::vector<std::string>& lines)
{
    // Only neighbouring equal lines are folded: {Line1, Line1, Line2, Line1} becomes {Line1,
    // Line2, Line1}, so a line stored again out of order still shows.
    std::vector<std::string> folded;
    for (const auto& line : lines) {
        if (folded.empty() || folded.back() != line) {
            folded.push_back(line);
        }
    }
    return folded;
}

// Serves its first part, then fails like a file whose disk went away.
class FailingBuffer : public std::streambuf
{
public:
    // m_size is the length the stream claims, which may exceed the head: a 17-byte head with size
    // 45 reports 45 bytes at its end but yields only 17.
    FailingBuffer(std::string head, std::streamoff size)
        : m_head(std::move(head))
        , m_size(size)
    {
        Rewind();
    }

protected:
    // Once the head is used up, any further read throws instead of reporting end of file, so the
    // reader meets an error partway through.
    int_type underflow() override { throw std::runtime_error("read error"); }

    // Only zero offsets are served: end reports m_size and marks the position as at the end, beg
    // rewinds to the head, cur reports m_size or the bytes consumed; anything else returns -1, the
    // streambuf failure position.
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override
    {
        if (direction == std::ios_base::end && offset == 0) {
            m_fAtEnd = true;
            return pos_type(m_size);
        }
        if (direction == std::ios_base::beg && offset == 0) {
            Rewind();
            return pos_type(0);
        }
        if (direction == std::ios_base::cur && offset == 0) {
            // After a seek to the end, the position reported is m_size rather than the head
            // position, so measuring size by seeking to the end gives the claimed length.
            return pos_type(m_fAtEnd ? m_size : gptr() - eback());
        }
        return pos_type(off_type(-1));
    }

    // Absolute positioning maps onto seekoff from the start, so only position 0 succeeds.
    pos_type seekpos(pos_type position, std::ios_base::openmode mode) override
    {
        return seekoff(off_type(position), std::ios_base::beg, mode);
    }

private:
    // Resets the get area to the whole head and clears the end flag, so a rewind after measuring
    // the size serves the head again from its first byte.
    void Rewind()
    {
        m_fAtEnd = false;
        setg(m_head.data(), m_head.data(), m_head.data() + m_head.size());
    }

    std::string m_head;
    std::streamoff m_size;
    bool m_fAtEnd = false;
};

// The istream base is built before m_buffer exists, so it starts with no buffer and the owned
// buffer is attached in the body.
class FailingStream : public std::istream
{
public:
    FailingStream(std::string head, std::streamoff size)
        : std::istream(nullptr)
        , m_buffer(std::move(head), size)
    {
        rdbuf(&m_buffer);
    }

private:
    FailingBuffer m_buffer;
};

// Fixture for the flash tests; each test sets m_device, mostly through MakeQuick.
class GatewayFlashTest : public GatewayTest
{
protected:
    // One sample taken while an answer is held: the progress value and the activity text.
    struct Observation
    {
        DeviceAttribute::Value progress;
        std::string activity;
    };

    // Runs the update with every answer held; at each held answer notes the
    // status, then lets the answer go. Holding stops once stopAfter answers went.
    std::vector<Observation> RunStepped(const std::shared_ptr<UsbGatewayDevice>& device, UpdateTargets targets,
                                        size_t stopAfter, std::string& error)
    {
        // Holding starts before the run so that no answer, the bootloader probe's included, gets
        // through unsampled.
        m_emulator->HoldAnswers(true);
        // The run goes on its own thread because it blocks on each held answer; ErrorOf turns its
        // outcome into text, which the tests compare with "no exception" for success.
        auto run = std::async(std::launch::async, [&] { return ErrorOf([&] { device->UpdateFirmware(targets); }); });
        std::vector<Observation> seen;
        // The loop also stops when no answer is held within 8000 ms, for example once the run has
        // ended, so seen can be shorter than stopAfter.
        while (seen.size() < stopAfter && m_emulator->WaitForHeldAnswers(1, 8000)) {
            const AttributeMap status = device->GetStatus();
            seen.push_back({ValueOf(status, "update_progress"), TextOf(status, "current_activity")});
            // Status is read before the release, so each sample shows the state while the
            // gateway's answer is still owed.
            m_emulator->ReleaseHeldAnswers();
        }
        // Later answers flow freely so the run can finish and get() returns.
        m_emulator->HoldAnswers(false);
        error = run.get();
        return seen;
    }

    // The state a run must leave after a step failed mid-image: still in bootloader mode, waiting
    // for an update, progress back to an int32_t zero, updateable, and the lock released.
    void ExpectFailedStep()
    {
        const AttributeMap status = m_device->GetStatus();
        EXPECT_EQ(TextOf(status, "current_activity"), "waiting_for_update");
        EXPECT_EQ(ValueOf(status, "update_progress"), DeviceAttribute::Value(int32_t(0)));
        EXPECT_EQ(TextOf(status, "operation_mode"), "bootloader_mode");
        EXPECT_TRUE(m_device->IsUpdateable());
        ExpectLockFree();
    }

    // Device under test, kept in the fixture so helpers such as ExpectFailedStep can reach it.
    std::shared_ptr<UsbGatewayDevice> m_device;
};

TEST_F(GatewayFlashTest, ThreeAcknowledgedLinesReportProgressAndReadTheIdentityAgain)
{
    m_device = MakeQuick();
    // The expected version "2.0.3" takes its first two parts from this triple, and the serial 999
    // comes from its last.
    m_emulator->SetFirmwareAfterFlash({2, 0, 999});
    std::string error;
    // Held: the bootloader probe, three lines, then the application probe at the end.
    const auto seen = RunStepped(m_device, MainTarget(ThreeLines), 5, error);
    EXPECT_EQ(error, "no exception");
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].progress, DeviceAttribute::Value(int32_t(0)));
    EXPECT_EQ(seen[1].progress, DeviceAttribute::Value(int32_t(0)));
    EXPECT_EQ(seen[1].activity, "waiting_for_update");
    // Progress during a run is expected as uint32_t, against an int32_t zero when idle, so the
    // value's type is part of the check.
    EXPECT_EQ(seen[2].progress, DeviceAttribute::Value(uint32_t(17 * 100 / 45)));
    EXPECT_EQ(seen[2].activity, "updating");
    EXPECT_EQ(seen[3].progress, DeviceAttribute::Value(uint32_t(34 * 100 / 45)));
    EXPECT_EQ(seen[4].progress, DeviceAttribute::Value(uint32_t(100)));
    EXPECT_EQ(seen[4].activity, "updating");

    EXPECT_EQ(m_emulator->ImageLines(), (std::vector<std::string>{Line1, Line2, Termination}));
    const AttributeMap status = m_device->GetStatus();
    EXPECT_EQ(TextOf(status, "current_activity"), "idle");
    EXPECT_EQ(TextOf(status, "operation_mode"), "application_mode");
    // After a successful run the progress returns to the idle int32_t zero.
    EXPECT_EQ(ValueOf(status, "update_progress"), DeviceAttribute::Value(int32_t(0)));
    EXPECT_EQ(TextOf(m_device->GetProperties(), "firmware_version"), "2.0.3");
    EXPECT_EQ(TextOf(m_device->GetProperties(), "bootloader_version"), "1.0.2");
    // uid and serial_number both carry the serial reported by the new firmware.
    EXPECT_EQ(TextOf(m_device->GetProperties(), "serial_number"), "999");
    EXPECT_EQ(TextOf(m_device->GetProperties(), "uid"), "999");
    EXPECT_EQ(TextOf(m_device->GetConfig(), "name"), "Gateway");
    EXPECT_EQ(m_emulator->MissedWrites(), 0) << "the host waits out every mode change";
    ExpectLockFree();
}

TEST_F(GatewayFlashTest, LastLineWithoutLineFeedIsCompletedAndReaches100)
{
    m_device = MakeQuick();
    std::string error;
    const auto seen = RunStepped(m_device, MainTarget(Line1 + "S9030000FC"), 4, error);
    EXPECT_EQ(error, "no exception");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2].progress, DeviceAttribute::Value(uint32_t(17 * 100 / 27)));
    EXPECT_EQ(seen[3].progress, DeviceAttribute::Value(uint32_t(100)));
    EXPECT_EQ(m_emulator->ImageLines(), (std::vector<std::string>{Line1, Termination}));
}

TEST_F(GatewayFlashTest, AlreadyInBootloaderSendsTheFirstLineFirst)
{
    // Starting in bootloader mode, the identity holds only the USB serial FT100.
    Attach(GatewayMode::Bootloader, {1, 9, 5});
    m_device = Make();
    EXPECT_EQ(TextOf(m_device->GetProperties(), "uid"), "FT100");
    m_emulator->ClearHostWrites();
    m_device->UpdateFirmware(MainTarget(ThreeLines));
    // Each line goes out behind a leading \x02 byte; the first bytes after clearing are that byte
    // and Line1, so no mode switch precedes the first line.
    EXPECT_EQ(HostText().substr(0, 1 + Line1.size()), "\x02" + Line1);
    // After the flash the identity is read from the application, giving serial 5 and version "1.9"
    // from the triple {1, 9, 5}.
    EXPECT_EQ(TextOf(m_device->GetProperties(), "uid"), "5") << "the gateway's own serial after the flash";
    EXPECT_EQ(TextOf(m_device->GetProperties(), "firmware_version"), "1.9");
    EXPECT_EQ(TextOf(m_device->GetStatus(), "operation_mode"), "application_mode");
}

// A named factory for a target map the update cannot use.
struct UnusableTarget
{
    const char* name;
    std::function<UpdateTargets()> targets;
};

// A target under another name, a null stream, and an empty image.
const UnusableTarget UnusableTargets[] = {
    {"missing", [] { return UpdateTargets{{"other", std::make_shared<std::istringstream>(ThreeLines)}}; }},
    {"null", [] { return UpdateTargets{{"main", nullptr}}; }},
    {"empty", [] { return MainTarget(""); }},
};

// Lets gtest print a case by its name.
void PrintTo(const UnusableTarget& entry, std::ostream* os)
{
    *os << entry.name;
}

class GatewayUnusableTargetTest : public GatewayFlashTest, public ::testing::WithParamInterface<UnusableTarget>
{
};

// A package without a usable main image must not strand the gateway in its bootloader.
TEST_P(GatewayUnusableTargetTest, LeavesTheGatewayUntouched)
{
    m_device = MakeQuick();
    m_emulator->ClearHostWrites();
    // All three cases fail with one message before anything is sent, so the gateway is never
    // switched and HostText stays empty.
    EXPECT_EQ(ErrorOf([&] { m_device->UpdateFirmware(GetParam().targets()); }),
              "Failed to get update data target main");
    EXPECT_EQ(m_emulator->Mode(), GatewayMode::Application);
    EXPECT_EQ(HostText(), "");
    EXPECT_EQ(TextOf(m_device->GetStatus(), "operation_mode"), "application_mode");
    ExpectLockFree();
}

// Test names come from the case names.
INSTANTIATE_TEST_SUITE_P(Cases, GatewayUnusableTargetTest, ::testing::ValuesIn(UnusableTargets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GatewayFlashTest, GatewayStayingInBootloaderKeepsTheLastProgress)
{
    m_device = MakeQuick();
    // The emulated gateway takes the whole image but never leaves its bootloader; progress stays
    // at 100 and the device waits for another update.
    m_emulator->SetStayInBootloader(true);
    EXPECT_EQ(ErrorOf([&] { m_device->UpdateFirmware(MainTarget(ThreeLines)); }),
              "The device failed to flash the firmware, and a new firmware update is required");
    EXPECT_EQ(ValueOf(m_device->GetStatus(), "update_progress"), DeviceAttribute::Value(uint32_t(100)));
    EXPECT_EQ(TextOf(m_device->GetStatus(), "current_activity"), "waiting_for_update");
    ExpectLockFree();
}

TEST_F(GatewayFlashTest, GatewaySilentAfterTheImageIsInNoMode)
{
    m_device = MakeQuick();
    // The gateway takes all three lines, then answers no mode probe, so the run fails with the
    // unknown-mode error after the whole image went in.
    m_emulator->SetSilentAfterImage(true);
    EXPECT_EQ(ErrorOf([&] { m_device->UpdateFirmware(MainTarget(ThreeLines)); }),
              "Device is in an unknown operation mode");
    EXPECT_EQ(m_emulator->ImageLines(), (std::vector<std::string>{Line1, Line2, Termination}));
    // The run is over, whatever the gateway does now.
    EXPECT_EQ(TextOf(m_device->GetStatus(), "current_activity"), "waiting_for_update");
    EXPECT_EQ(ValueOf(m_device->GetStatus(), "update_progress"), DeviceAttribute::Value(uint32_t(100)));
    ExpectLockFree();
}

// One way the check after the last line can fail.
struct EndCheckFault
{
    const char* label;
    // The driver call that fails once; none for a gateway silent through the check.
    std::optional<FtOperation> operation;
    // Exact message expected from the first run.
    std::string error;
};

void PrintTo(const EndCheckFault& entry, std::ostream* os)
{
    *os << entry.label;
}

// Only the read failure comes wrapped in "Failed to update firmware: "; the other driver failures
// and the silence raise their own message.
const EndCheckFault EndCheckFaults[] = {
    {"Write", FtOperation::Write, "Failed to write to USB device - serial number FT100"},
    {"Purge", FtOperation::Purge, "Failed to purge USB device - serial number FT100"},
    {"Read", FtOperation::Read, "Failed to update firmware: Failed to read from USB device - serial number FT100"},
    {"BaudRate", FtOperation::SetBaudRate, "Failed to set USB device baud rate - serial number FT100"},
    {"Silence", std::nullopt, "Device is in an unknown operation mode"},
};

// The check after the bootloader confirmed the last line fails: one driver
// call fails, or the new application starts only after the check. The image
// is in and the gateway runs its new firmware, but the run cannot tell. The
// run must not go on saying it is updating, and the next one must find the
// mode on the wire rather than send lines to the application.
class GatewayEndCheckFaultTest : public GatewayFlashTest, public ::testing::WithParamInterface<EndCheckFault>
{
};

TEST_P(GatewayEndCheckFaultTest, TheNextRunFindsTheModeAndFlashesTheWholeImage)
{
    const std::optional<FtOperation> operation = GetParam().operation;
    m_device = MakeQuick();
    m_emulator->SetFirmwareAfterFlash({2, 1, 42});
    // The fault is armed to hit once, right after the emulator answered the \x02-led termination
    // line, so the whole image is stored before it fires.
    if (operation) {
        m_emulator->FailAfterAnswering("\x02" + Termination, *operation, FtIoError);
    } else {
        m_emulator->SetSilentAfterImage(true);
    }
    EXPECT_EQ(ErrorOf([&] { m_device->UpdateFirmware(MainTarget(ThreeLines)); }), GetParam().error);
    // ASSERT, because the second run only means something when the first one stored the whole
    // image.
    ASSERT_EQ(m_emulator->ImageLines(), (std::vector<std::string>{Line1, Line2, Termination}));
    // Any activity but "updating" is accepted here.
    EXPECT_NE(TextOf(m_device->GetStatus(), "current_activity"), "updating");
    ExpectLockFree();
    // Silence is lifted so the second run's probes get answers.
    m_emulator->SetSilentAfterImage(false);

    const size_t before = m_emulator->ImageLines().size();
    EXPECT_EQ(ErrorOf([&] { m_device->UpdateFirmware(MainTarget(ThreeLines)); }), "no exception");
    const auto lines = m_emulator->ImageLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
              (std::vector<std::string>{Line1, Line2, Termination}));
    const AttributeMap status = m_device->GetStatus();
    EXPECT_EQ(TextOf(status, "operation_mode"), "application_mode");
    EXPECT_EQ(TextOf(status, "current_activity"), "idle");
    // "2.1.3" takes its first two parts from the triple set above, showing the second run's
    // refresh went through.
    EXPECT_EQ(TextOf(m_device->GetProperties(), "firmware_version"), "2.1.3");
}

INSTANTIATE_TEST_SUITE_P(Transfers, GatewayEndCheckFaultTest, ::testing::ValuesIn(EndCheckFaults),
                         [](const auto& info) { return std::string(info.param.label); });

// The refresh after a flash meets an answer that does not fit for the
// firmware's third part: what it read whole replaces what was shown, the
// firmware version stays as it was last read whole, the gateway stays
// updateable, and its state is left to be read again, which then shows it all.
TEST_F(GatewayFlashTest, ARefreshCutShortKeepsWhatItCouldNotReadUntilAReadGoesThrough)
{
    // Register 5 answers 3 before the flash, the name is "Unit", and the read-due flag starts
    // clear.
    Attach(GatewayMode::Application, {1, 20, 42}, {{5, 3}, {14, 1}, {15, 0}, {16, 2}}, "Unit");
    m_device = Make();
    ASSERT_FALSE(m_device->IsStateReadDue());
    m_emulator->SetFirmwareAfterFlash({2, 1, 43});
    // From now on register 5 answers "4,3", a reply the refresh cannot take for register 5.
    m_emulator->SetRegisterReply(5, "4,3");
    EXPECT_EQ(ErrorOf([&] { m_device->UpdateFirmware(MainTarget(ThreeLines)); }), "no exception");
    EXPECT_EQ(m_emulator->StoredLines(), (std::vector<std::string>{Line1, Line2, Termination}));
    // Checks the parts the refresh read whole: uid 43 from the new firmware, bootloader "1.0.2"
    // from registers 14, 15 and 16 as attached, and the name.
    const auto expectIdentity = [&](const char* firmware) {
        const AttributeMap properties = m_device->GetProperties();
        EXPECT_EQ(TextOf(properties, "uid"), "43");
        EXPECT_EQ(TextOf(properties, "serial_number"), "43");
        EXPECT_EQ(TextOf(properties, "firmware_version"), firmware);
        EXPECT_EQ(TextOf(properties, "bootloader_version"), "1.0.2");
        EXPECT_EQ(TextOf(m_device->GetConfig(), "name"), "Unit");
        EXPECT_TRUE(m_device->IsUpdateable());
    };
    // The firmware version keeps the value read before the flash, 1.20.3, although the gateway now
    // runs 2.1.
    expectIdentity("1.20.3");
    const AttributeMap status = m_device->GetStatus();
    EXPECT_EQ(TextOf(status, "operation_mode"), "application_mode");
    EXPECT_EQ(TextOf(status, "current_activity"), "idle");
    EXPECT_EQ(ValueOf(status, "update_progress"), DeviceAttribute::Value(int32_t(0)));
    EXPECT_TRUE(m_device->IsStateReadDue());

    // A fitting reply lets ReadStateAgain complete the version and clear the due flag.
    m_emulator->SetRegisterReply(5, "5,3");
    m_device->ReadStateAgain();
    expectIdentity("2.1.3");
    EXPECT_FALSE(m_device->IsStateReadDue());
}

TEST_F(GatewayFlashTest, SlowModeEntryStillFlashes)
{
    m_device = MakeQuick();
    // Mode changes take effect slowly; the switch probes' retries must still reach the bootloader
    // and come back.
    m_emulator->SetSlowModeEntry(true);
    m_emulator->SetFirmwareAfterFlash({2, 1, 5});
    m_device->UpdateFirmware(MainTarget(ThreeLines));
    EXPECT_EQ(m_emulator->ImageLines(), (std::vector<std::string>{Line1, Line2, Termination}));
    EXPECT_EQ(TextOf(m_device->GetProperties(), "firmware_version"), "2.1.3");
    EXPECT_EQ(TextOf(m_device->GetStatus(), "operation_mode"), "application_mode");
}

// The bootloader takes CR LF line ends and skips blank lines; each is sent as it stands.
TEST_F(GatewayFlashTest, BlankLinesAndCarriageReturnsAreSentAndAccepted)
{
    m_device = MakeQuick();
    // Line1 with its line feed swapped for CR LF; the lone "\n" is sent too and appears as its own
    // entry.
    const std::string crLine = Line1.substr(0, Line1.size() - 1) + "\r\n";
    m_device->UpdateFirmware(MainTarget(crLine + "\n" + Line2 + Termination));
    EXPECT_EQ(m_emulator->ImageLines(), (std::vector<std::string>{crLine, "\n", Line2, Termination}));
    EXPECT_EQ(TextOf(m_device->GetStatus(), "operation_mode"), "application_mode");
}

TEST_F(GatewayFlashTest, LineOf512BytesIsSent)
{
    m_device = MakeQuick();
    // SRecord builds a record of 250 data bytes; with CR LF it comes to exactly 512 bytes, the
    // largest line sent whole.
    const std::string longLine = SRecord('1', 0x0100, std::string(250, '\xAA')) + "\r\n";
    ASSERT_EQ(longLine.size(), 512u);
    m_device->UpdateFirmware(MainTarget(longLine + Termination));
    EXPECT_EQ(m_emulator->ImageLines(), (std::vector<std::string>{longLine, Termination}));
}

// One failing step: arm sets the fault on the emulator or driver, image makes a fresh stream,
// cause is the message behind the "Failed to update firmware: " prefix, and minLines to maxLines
// bounds the line copies the gateway got.
struct FailureCase
{
    const char* label;
    std::function<void(GatewayEmulator&, const std::shared_ptr<EmulatedFtdiDriver>&)> arm;
    std::function<std::shared_ptr<std::istream>()> image;
    std::string cause;
    size_t minLines;
    size_t maxLines;
};

void PrintTo(const FailureCase& entry, std::ostream* os)
{
    *os << entry.label;
}

std::shared_ptr<std::istream> Text(const std::string& image)
{
    return std::make_shared<std::istringstream>(image);
}

const FailureCase FailureCases[] = {
    {"RejectedSecondLine", [](auto& gateway, auto&) { gateway.SetRejectedLine(Line2); },
     [] { return Text(ThreeLines); }, "The device rejected the firmware packet", 2, 2},
    {"EmptyAcknowledgement", [](auto& gateway, auto&) { gateway.SetEmptyAcknowledge(true); },
     [] { return Text(ThreeLines); }, "The device failed to confirm received packet", 2, 10},
    {"NeverAcknowledged", [](auto& gateway, auto&) { gateway.SetNeverAcknowledge(true); },
     [] { return Text(ThreeLines); }, "The device failed to confirm received packet", 2, 4},
    {"LineOver512Bytes", [](auto&, auto&) {},
     [] { return Text(Line1 + "S1" + std::string(510, 'B') + "\n" + Termination); },
     "Buffer size is too small to store data", 1, 1},
    {"UnpluggedMidImage", [](auto& gateway, auto& driver) { gateway.SetUnplugAfterLines(1, driver); },
     [] { return Text(ThreeLines); }, "Failed to read from USB device - serial number FT100", 1, 1},
    {"StreamFailsBeforeItsEnd", [](auto&, auto&) {},
     [] { return std::make_shared<FailingStream>(Line1, ThreeLines.size()); }, "Failed to read the firmware data",
     1, 1},
};

class GatewayFlashFailureTest : public GatewayFlashTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(GatewayFlashFailureTest, FailedStepEndsTheRun)
{
    const FailureCase& entry = GetParam();
    m_device = MakeQuick();
    // Faults are armed after MakeQuick so construction runs without them.
    entry.arm(*m_emulator, m_driver);
    // Opened before the run so the counts below cover this run's log lines.
    const TestSupport::LogReader log;
    const int64_t start = NowMs();
    EXPECT_EQ(ErrorOf([&] { m_device->UpdateFirmware({{"main", entry.image()}}); }),
              "Failed to update firmware: " + entry.cause);
    // The whole failed run must end within 5000 ms.
    EXPECT_LT(NowMs() - start, 2000 + 2000 + 1000) << "no pause and no probe after a failed step";
    const auto lines = m_emulator->ImageLines();
    EXPECT_GE(lines.size(), entry.minLines);
    EXPECT_LE(lines.size(), entry.maxLines);
    for (const auto& line : lines) {
        EXPECT_LE(line.size(), 512u) << "nothing of a line that does not fit is sent";
    }
    EXPECT_EQ(HostText().find(Termination), std::string::npos) << "the loop ends at the failed step";
    // The cause is logged exactly once bare and once with the prefix.
    EXPECT_EQ(log.Count("[ERR] " + entry.cause), 1u);
    EXPECT_EQ(log.Count("[ERR] Failed to update firmware: " + entry.cause), 1u);
    ExpectFailedStep();
}

INSTANTIATE_TEST_SUITE_P(Cases, GatewayFlashFailureTest, ::testing::ValuesIn(FailureCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(GatewayFlashTest, EmptyAcknowledgementIsResentUntilTheLineTimesOut)
{
    m_device = MakeQuick();
    m_emulator->SetEmptyAcknowledge(true);
    m_emulator->ClearHostWrites();
    const int64_t start = NowMs();
    EXPECT_NE(ErrorOf([&] { m_device->UpdateFirmware(MainTarget(ThreeLines)); }), "no exception");
    EXPECT_GE(NowMs() - start, 2000);
    const auto lines = m_emulator->ImageLines();
    ASSERT_GE(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_EQ(line, Line1);
    }
}

TEST_F(GatewayFlashTest, SwitchFailureIsRaisedUnchanged)
{
    m_device = MakeQuick();
    m_emulator->SetSilent(true);
    // A failed switch into the bootloader is raised with its own message, without the "Failed to
    // update firmware: " prefix, and the gateway stays in application mode.
    EXPECT_EQ(ErrorOf([&] { m_device->UpdateFirmware(MainTarget(ThreeLines)); }),
              "Failed to put device in bootloader mode");
    EXPECT_EQ(TextOf(m_device->GetStatus(), "operation_mode"), "application_mode");
    ExpectLockFree();
}

TEST_F(GatewayFlashTest, TransportLockIsHeldForTheWholeRun)
{
    m_device = MakeQuick();
    m_emulator->SetFirmwareAfterFlash({3, 1, 1});
    m_emulator->HoldAnswers(true);
    auto run = std::async(std::launch::async, [&] { m_device->UpdateFirmware(MainTarget(ThreeLines)); });
    // The first held answer is the bootloader probe's, so the run is under way and holds the lock.
    ASSERT_TRUE(m_emulator->WaitForHeldAnswers(1, 8000)) << "the run reached the bootloader probe";
    // The last writes of a run happen under the lock, so whoever gets the
    // lock after the run sees them all.
    std::atomic<bool> fTaken{false};
    std::string firmwareSeen;
    DeviceAttribute::Value progressSeen;
    // This thread blocks in Lock until the run lets go, then reads properties and status.
    std::thread other([&] {
        const auto lock = m_protocol->Lock();
        fTaken = true;
        firmwareSeen = TextOf(m_device->GetProperties(), "firmware_version");
        progressSeen = ValueOf(m_device->GetStatus(), "update_progress");
    });
    // 100 ms gives the other thread time to take the lock if the run were not holding it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fTaken.load()) << "another thread got the lock during the run";
    // Answers flow again so the run ends and frees the lock.
    m_emulator->HoldAnswers(false);
    run.get();
    other.join();
    // The other thread must see the refreshed version and the idle progress, both written by the
    // run before it let go.
    EXPECT_EQ(firmwareSeen, "3.1.3");
    EXPECT_EQ(progressSeen, DeviceAttribute::Value(int32_t(0)));
}

// A bootloader that takes this long over line 1 (a sector erase) gets it
// more than once and answers each copy in turn. Its other lines take long
// enough that an answer owed by line 1 and line 2's own come in reads of
// their own.
class GatewayLateAnswerTest : public GatewayFlashTest, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        GatewayFlashTest::SetUp();
        m_device = MakeQuick();
        m_emulator->SetLineAnswerDelay(Line1, std::chrono::milliseconds(GetParam()));
        m_emulator->SetLineAnswerDelay(Line2, std::chrono::milliseconds(100));
        m_emulator->SetLineAnswerDelay(Termination, std::chrono::milliseconds(100));
    }
};

TEST_P(GatewayLateAnswerTest, RejectedSecondLineFailsTheRun)
{
    m_emulator->SetRejectedLine(Line2);
    EXPECT_EQ(ErrorOf([&] { m_device->UpdateFirmware(MainTarget(ThreeLines)); }),
              "Failed to update firmware: The device rejected the firmware packet");
    const auto stored = m_emulator->StoredLines();
    EXPECT_EQ(std::count(stored.begin(), stored.end(), Line2), 0);
    EXPECT_EQ(HostText().find(Termination), std::string::npos) << "the loop ends at the rejected line";
    ExpectFailedStep();
}

TEST_P(GatewayLateAnswerTest, EveryLineIsStoredInOrder)
{
    m_device->UpdateFirmware(MainTarget(ThreeLines));
    EXPECT_EQ(WithoutRewrites(m_emulator->StoredLines()), (std::vector<std::string>{Line1, Line2, Termination}));
    const AttributeMap status = m_device->GetStatus();
    EXPECT_EQ(TextOf(status, "operation_mode"), "application_mode");
    EXPECT_EQ(ValueOf(status, "update_progress"), DeviceAttribute::Value(int32_t(0)));
}

// Delays of 10, 600, 900 and 1400 ms, with test names ending in "ms".
INSTANTIATE_TEST_SUITE_P(Delays, GatewayLateAnswerTest, ::testing::Values(10, 600, 900, 1400),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

// Runs the update with every answer held, and returns once the answer to
// the first copy of line 1 is held, so that the host will send it again.
class GatewayHeldLineTest : public GatewayFlashTest
{
protected:
    void SetUp() override
    {
        GatewayFlashTest::SetUp();
        m_device = MakeQuick();
        m_emulator->HoldAnswers(true);
        m_run = std::async(std::launch::async,
                           [&] { return ErrorOf([&] { m_device->UpdateFirmware(MainTarget(ThreeLines)); }); });
        ASSERT_TRUE(m_emulator->WaitForHeldAnswers(1, 8000)) << "the bootloader probe";
        m_emulator->ReleaseHeldAnswers();
        ASSERT_TRUE(m_emulator->WaitForHeldAnswers(1, 8000)) << "the first copy of line 1";
    }

    void TearDown() override
    {
        // Holding stops and the run is waited for before the base teardown, so the run never
        // outlives the fixture's emulator.
        m_emulator->HoldAnswers(false);
        if (m_run.valid()) {
            m_run.wait();
        }
        GatewayFlashTest::TearDown();
    }

    // Outcome text of the run started in SetUp.
    std::future<std::string> m_run;
};

// Both answers to a line sent twice come in one read: the bootloader stored
// the line, then refused to write its copy over it.
TEST_F(GatewayHeldLineTest, RejectionOfACopyInTheSameReadFailsTheRun)
{
    m_emulator->SetRejectedLine(Line1);
    ASSERT_TRUE(m_emulator->WaitForHeldAnswers(2, 8000)) << "the second copy of line 1";
    m_emulator->HoldAnswers(false);
    EXPECT_EQ(m_run.get(), "Failed to update firmware: The device rejected the firmware packet");
    EXPECT_EQ(HostText().find(Line2), std::string::npos);
    ExpectFailedStep();
}

// A line sent twice whose second copy never reached the bootloader: the
// answer that copy would owe is waited for in vain, and the run goes on.
TEST_F(GatewayHeldLineTest, CopyLostOnTheWayOwesNoAnswer)
{
    m_emulator->SetSilent(true);
    const std::string copy = "\x02" + Line1;
    const int64_t waitUntil = NowMs() + 8000;
    while (NowMs() < waitUntil && HostText().find(copy) == HostText().rfind(copy)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(HostText().find(copy), HostText().rfind(copy)) << "line 1 was sent again";
    // The bridge records a write just before the gateway hears it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Silence ends after the copy went by unheard, so that copy owes no answer; then the held
    // answer to the first copy is released.
    m_emulator->SetSilent(false);
    m_emulator->HoldAnswers(false);
    EXPECT_EQ(m_run.get(), "no exception");
    EXPECT_EQ(m_emulator->StoredLines(), (std::vector<std::string>{Line1, Line2, Termination}));
    EXPECT_EQ(TextOf(m_device->GetStatus(), "operation_mode"), "application_mode");
}

// A request that got no answer goes out again a read window and a pause
// after the copy before it: a bootloader still busy with a line, or a
// gateway still busy with a query, gets the time of both before the next copy.
TEST_F(GatewayFlashTest, ACopyFollowsTheOneBeforeAfterTheReadWindowAndThePause)
{
    // Time between the first two arrivals of a request at the gateway, or -1 when fewer than two
    // came.
    const auto gapMs = [&](const std::string& request) {
        const auto arrivals = m_emulator->ArrivalsOf(request);
        EXPECT_EQ(arrivals.size(), 2u) << "copies of " << request;
        return arrivals.size() < 2
            ? int64_t(-1)
            : int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(arrivals[1] - arrivals[0]).count());
    };
    Attach(GatewayMode::Terminal, {1, 20, 42}, {{5, 3}, {14, 1}, {15, 0}, {16, 2}});
    // Lost first copies make construction resend its register query, which gives the query gap.
    m_emulator->SetLoseFirstCopies(true);
    m_device = Make();
    const int64_t queryGap = gapMs("$RR 5\r");
    m_emulator->SetLoseFirstCopies(false);
    m_emulator->SetLineAnswerDelay(Line1, std::chrono::milliseconds(900));
    ASSERT_EQ(ErrorOf([&] { m_device->UpdateFirmware(MainTarget(ThreeLines)); }), "no exception");
    const int64_t lineGap = gapMs("\x02" + Line1);

    // The 500 ms read window and the 250 ms pause.
    const int64_t expectedMs = 750;
    // Each gap must lie between 745 and 950 ms.
    for (const int64_t gap : {queryGap, lineGap}) {
        EXPECT_GE(gap, expectedMs - 5);
        EXPECT_LE(gap, expectedMs + 200);
    }
}

// Line noise that loses the first copy of each request is carried over by the
// resends of the identity's queries and register reads.
TEST_F(GatewayFlashTest, GatewayLosingFirstCopiesIsIdentifiedAndFlashed)
{
    // Serial 0x0203 shows as uid "515"; the registers give the firmware's third part 3 and the
    // bootloader version "2.0.1".
    Attach(GatewayMode::Application, {1, 10, 0x0203}, {{5, 3}, {14, 2}, {15, 0}, {16, 1}}, "Lossy");
    m_emulator->SetLoseFirstCopies(true);
    m_emulator->SetFirmwareAfterFlash({1, 11, 0x0203});
    m_device = Make();
    EXPECT_EQ(TextOf(m_device->GetProperties(), "firmware_version"), "1.10.3");
    ASSERT_TRUE(m_device->IsUpdateable());
    m_device->UpdateFirmware(MainTarget(ThreeLines));
    EXPECT_EQ(m_emulator->StoredLines(), (std::vector<std::string>{Line1, Line2, Termination}));
    const AttributeMap properties = m_device->GetProperties();
    EXPECT_EQ(TextOf(properties, "uid"), "515");
    EXPECT_EQ(TextOf(properties, "firmware_version"), "1.11.3");
    EXPECT_EQ(TextOf(properties, "bootloader_version"), "2.0.1");
    EXPECT_EQ(TextOf(m_device->GetConfig(), "name"), "Lossy");
    EXPECT_EQ(TextOf(m_device->GetStatus(), "operation_mode"), "application_mode");
    EXPECT_EQ(ValueOf(m_device->GetStatus(), "update_progress"), DeviceAttribute::Value(int32_t(0)));
}

} // namespace
