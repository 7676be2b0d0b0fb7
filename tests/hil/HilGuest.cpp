// Runs inside the QEMU guest: the shipped driver path against QEMU's FT232
// with a gateway behind it. Each check prints one line on the console,
// "HIL check <name> ok <ms> ms [detail]" or "HIL check <name> FAILED: <why>";
// "HIL request unplug|replug|fast-replug" asks the host to act on the QEMU
// monitor; a fast replug adds the chip back within a second of removing it.
//
//   orv_hil_guest SERIAL DESCRIPTION IMAGE     runs the checks
//   orv_hil_guest --hold SERIAL                keeps the device open until stdin closes
//   orv_hil_guest --hold-tty PATH              keeps the tty open until stdin closes,
//                                              writing to it on each "w" read

#include <DeviceRegistry.h>
#include <Exception.h>
#include <LibFtdiDriver.h>
#include <UsbGatewayController.h>
#include <UsbGatewayDevice.h>
#include <UsbProtocol.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace ORV;
using Clock = std::chrono::steady_clock;

// The uid under which the controller registers the gateway. Every check finds the gateway by it,
// and Scan and Erase results are compared against it.
const std::string GatewayUid = "4660";
// FirmwareBefore must match what the gateway reports before the flash check. FirmwareAfter must
// match what the IMAGE argument installs, and every identity check after Flash expects it.
const std::string FirmwareBefore = "1.20.3";
const std::string FirmwareAfter = "1.21.3";
const std::string BootloaderVersion = "2.1.0";
const std::string GatewayName = "HIL Gateway";
// The sizes cluster on either side of 64, 128, 512, 1024, 4096 and 8192 bytes, so successive
// writes end just short of, on, or just past such a multiple.
const std::vector<size_t> OddWriteSizes = {1, 3, 61, 62, 63, 65, 127, 129, 511, 513, 1023, 4095, 4097, 8191, 8192};

// Thrown by Expect. Run catches it as std::exception and prints its text after "FAILED:".
class CheckFailed : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Every check reports trouble by throwing, so a false condition ends the current check and,
// through Run, the whole run.
void Expect(bool condition, const std::string& what)
{
    if (!condition)
        throw CheckFailed(what);
}

// The message is built even when the values match. T needs both operator<< and operator==, and
// both arguments must have the same type, which is why callers write size_t(1) or uint64_t(0).
template <typename T>
void ExpectEqual(const T& actual, const T& expected, const std::string& what)
{
    std::ostringstream text;
    text << what << ": got '" << actual << "', expected '" << expected << "'";
    Expect(actual == expected, text.str());
}

// Polls until the condition holds; the guest runs under emulation, so the
// limits are generous and a met condition ends the wait at once.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    // The condition is tried before the deadline is looked at, so even a zero limit evaluates it
    // once, and a condition that holds on the last try still counts as met.
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        // With a 20 ms pause between tries, a 5 s limit allows at most about 250 tries.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A missing key or a non-text value comes back as a marker instead of throwing, so ExpectEqual's
// message shows which of the two went wrong.
std::string Text(const AttributeMap& map, const std::string& key)
{
    const auto it = map.find(key);
    if (it == map.end())
        return "<missing>";
    const DeviceAttribute::Value value = it->second->Get();
    const auto* text = std::get_if<std::string>(&value);
    return text ? *text : "<not text>";
}

// ftdi_sio holds an interface of the only USB serial device.
bool FtdiSioBound()
{
    // In a sysfs driver folder, bound interfaces appear as entries such as "1-1:1.0" that contain
    // a colon. Control files such as bind and unbind contain none.
    DIR* dir = opendir("/sys/bus/usb/drivers/ftdi_sio");
    // Without the folder, ftdi_sio is not loaded at all, which counts as unbound.
    if (!dir)
        return false;
    bool fBound = false;
    while (const dirent* entry = readdir(dir))
        fBound = fBound || std::string(entry->d_name).find(':') != std::string::npos;
    closedir(dir);
    return fBound;
}

void ExpectFtdiSioBack()
{
    // Polls for up to 30 s rather than looking once. CloseRebinds, CloseTwiceReopen and
    // TtyHeldAfterClose call it after a close, before reopening or looking up the tty.
    Expect(WaitFor(FtdiSioBound, std::chrono::seconds(30)), "ftdi_sio is not bound again after close");
}

std::string FirstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    // If the file cannot be opened, getline fails and leaves the line empty. UsbDeviceFolder then
    // sees no match, and FastReplug records an empty address.
    std::getline(file, line);
    return line;
}

// The sysfs folder of the USB device with that serial number; empty when none is attached.
std::string UsbDeviceFolder(const std::string& serial)
{
    const std::string root = "/sys/bus/usb/devices/";
    DIR* dir = opendir(root.c_str());
    if (!dir)
        return std::string();
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Names containing a colon are interfaces, not devices, so they are skipped. If several
        // devices report the same serial, the last one read wins.
        if (name.find(':') == std::string::npos && FirstLine(root + name + "/serial") == serial)
            found = root + name;
    }
    closedir(dir);
    return found;
}

// The kernel's tty of the bridge's first interface ("/dev/ttyUSB0"); empty
// while ftdi_sio is not bound to it.
std::string TtyOf(const std::string& serial)
{
    const std::string device = UsbDeviceFolder(serial);
    if (device.empty())
        return std::string();
    // Example: device "/sys/bus/usb/devices/1-1" gives the interface folder
    // "/sys/bus/usb/devices/1-1/1-1:1.0", which is configuration 1, interface 0.
    const std::string interface = device + "/" + device.substr(device.rfind('/') + 1) + ":1.0";
    DIR* dir = opendir(interface.c_str());
    if (!dir)
        return std::string();
    std::string tty;
    while (const dirent* entry = readdir(dir)) {
        // rfind with position 0 can only match at the start, so it works as a prefix test for
        // entries named "ttyUSB…".
        if (std::string(entry->d_name).rfind("ttyUSB", 0) == 0)
            tty = std::string("/dev/") + entry->d_name;
    }
    closedir(dir);
    return tty;
}

// This program again, with its standard input and output on pipes: it says
// one byte when it is ready and answers one byte per byte it is sent.
class Helper
{
public:
    // Builds two pipes. The child gets the read end of one as stdin and the write end of the other
    // as stdout, and the parent keeps the opposite ends.
    explicit Helper(std::vector<std::string> arguments)
    {
        int toChild[2];
        int fromChild[2];
        Expect(pipe(toChild) == 0 && pipe(fromChild) == 0, "pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        // The child closes the parent's ends. Otherwise it would hold its own stdin open and never
        // see end of file when Finish closes the pipe.
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        // "/proc/self/exe" is both argv[0] and the path spawned, so the helper is this same
        // binary, taking the --hold or --hold-tty branch in main.
        arguments.insert(arguments.begin(), "/proc/self/exe");
        std::vector<char*> argv;
        // data() on a non-const std::string yields the char* that argv needs. The strings stay in
        // arguments until posix_spawn has returned.
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&m_pid, argv.front(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes the child's ends at once, so if the child exits, Answer reads end of
        // file instead of blocking forever.
        close(toChild[0]);
        close(fromChild[1]);
        m_toChild = toChild[1];
        m_fromChild = fromChild[0];
        // Checked only after the descriptors are stored. A throw here leaves the constructor
        // unfinished, so the destructor does not run.
        Expect(spawned == 0, "cannot start the helper process");
    }

    // Finishing in the destructor means a check that throws part-way does not leave a helper
    // behind that still holds the device or the tty.
    ~Helper() { Finish(); }

    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // The byte it answers, 0 when it has ended.
    char Answer()
    {
        char byte = 0;
        // Anything other than a one-byte read (end of file or an error) yields 0. Callers compare
        // the result directly against 'H' or 'k'.
        return read(m_fromChild, &byte, 1) == 1 ? byte : 0;
    }

    char Ask(char request)
    {
        // One request byte out, one answer byte back. If the write fails, the read is skipped, so
        // Ask cannot block on a child that is gone.
        return write(m_toChild, &request, 1) == 1 ? Answer() : 0;
    }

    // Closes its input, which ends it, and waits until it has.
    void Finish()
    {
        // m_pid is reset to 0 below, so a second Finish, such as the destructor's after an
        // explicit call, returns here.
        if (m_pid <= 0)
            return;
        // Closing the child's stdin makes its read loop see end of file and return; waitpid then
        // collects it.
        close(m_toChild);
        close(m_fromChild);
        int status = 0;
        // Reaps the child; its exit status is not examined.
        waitpid(m_pid, &status, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
    int m_toChild = -1;
    int m_fromChild = -1;
};

std::vector<uint8_t> OddWritePattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    // Each byte is a lower-case letter offset by the size, so writes of different sizes carry
    // different patterns. For size 3: 'a' + 3, 4, 5 gives "def".
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>('a' + (size + i) % 26);
    return bytes;
}

std::vector<uint8_t> FrameBytes(uint16_t command)
{
    static const uint8_t Payload[] = {0xFF, 0xFF};
    auto packet = std::make_shared<UsbGatewayDevice::Packet_t>();
    // MakeBinaryCommand fills the packet's header and data parts; pSize gives the length of each
    // part.
    UsbGatewayDevice::MakeBinaryCommand(packet, command, Payload, sizeof(Payload));
    const UsbGatewayDevice::PacketSize_t& size = *packet->pSize;
    // The frame is the header bytes followed by the data bytes, so several frames can be
    // concatenated and sent in a single Write.
    std::vector<uint8_t> bytes(packet->pData->header, packet->pData->header + size.header);
    bytes.insert(bytes.end(), packet->pData->data, packet->pData->data + size.data);
    return bytes;
}

class GuestChecks
{
public:
    // Holds the serial and description that ListDevices must report, and the path of the firmware
    // image that Flash sends.
    GuestChecks(std::string serial, std::string description, std::string imagePath)
        : m_serial(std::move(serial))
        , m_description(std::move(description))
        , m_imagePath(std::move(imagePath))
    {
    }

    int Run()
    {
        // Order matters. All checks share m_controller and the device, and many rely on the state
        // the previous one left behind: an open transport, the flashed firmware, or a registered
        // gateway.
        const std::vector<std::pair<std::string, std::function<std::string()>>> checks = {
            {"listing", [this] { return Listing(); }},
            {"open", [this] { return Open(); }},
            {"identity", [this] { return Identity(FirmwareBefore); }},
            {"close-rebinds-ftdi_sio", [this] { return CloseRebinds(); }},
            {"bootloader", [this] { return Bootloader(); }},
            {"flash", [this] { return Flash(); }},
            {"identity-after-flash", [this] { return Identity(FirmwareAfter); }},
            {"idle-read", [this] { return IdleRead(); }},
            {"purge", [this] { return Purge(); }},
            {"long-answer", [this] { return LongAnswer(); }},
            {"odd-writes", [this] { return OddWrites(); }},
            {"close-twice-reopen", [this] { return CloseTwiceReopen(); }},
            {"held-elsewhere", [this] { return HeldElsewhere(); }},
            {"unplug", [this] { return Unplug(); }},
            {"replug", [this] { return Replug(); }},
            {"fast-replug", [this] { return FastReplugCheck(); }},
            {"tty-held-after-close", [this] { return TtyHeldAfterClose(); }},
            {"tty-held-after-replug", [this] { return TtyHeldAfterReplug(); }},
        };
        for (const auto& [name, check] : checks) {
            const Clock::time_point start = Clock::now();
            try {
                // The string a check returns is printed as its detail after the timing.
                const std::string detail = check();
                std::cout << "HIL check " << name << " ok " << MsSince(start) << " ms" << (detail.empty() ? "" : " ")
                          << detail << std::endl;
            } catch (const std::exception& error) {
                std::cout << "HIL check " << name << " FAILED: " << error.what() << std::endl;
                // The first failure ends the run with status 1. Later checks are not attempted
                // because they build on earlier ones.
                return 1;
            }
        }
        return 0;
    }

private:
    // Throws CheckFailed when nothing is registered, so callers can use the result without a null
    // test.
    std::shared_ptr<UsbGatewayDevice> Gateway()
    {
        auto gateway = std::dynamic_pointer_cast<UsbGatewayDevice>(m_controller.GetDevice(GatewayUid));
        Expect(gateway != nullptr, "no gateway registered as " + GatewayUid);
        return gateway;
    }

    // Looked up anew on every call, so it follows whichever gateway the latest Scan registered.
    std::shared_ptr<IProtocol> Protocol() { return Gateway()->GetProtocol(); }

    std::string Listing()
    {
        // Exactly one device, the emulated chip, must be listed, and it must not be open yet. The
        // device's map key becomes the detail.
        const UsbProtocol::DeviceInfoMap devices = UsbProtocol::ListDevices();
        ExpectEqual(devices.size(), size_t(1), "listed devices");
        const UsbProtocol::Info_t& info = *devices.begin()->second;
        ExpectEqual(info.serialNumber, m_serial, "serial number");
        ExpectEqual(info.description, m_description, "description");
        Expect(!info.opened, "listed as opened");
        return devices.begin()->first;
    }

    std::string Open()
    {
        // ftdi_sio must hold the chip before the open and must have lost it afterwards, showing
        // that the open took the chip from the kernel driver.
        Expect(FtdiSioBound(), "ftdi_sio is not bound before open");
        std::vector<std::string> added;
        std::vector<std::string> removed;
        std::vector<std::string> refreshed;
        // This first Scan opens the chip and must register exactly one gateway, under GatewayUid.
        m_controller.Scan(added, removed, refreshed);
        ExpectEqual(added.size(), size_t(1), "gateways added");
        ExpectEqual(added.front(), GatewayUid, "gateway uid");
        const auto gateway = Gateway();
        ExpectEqual(gateway->GetFamily(), VeskGatewayFamily, "family");
        Expect(gateway->GetProtocol()->IsOpen(), "transport not open");
        // Each failed setting would cost the chip an identification again.
        const auto usb = std::dynamic_pointer_cast<UsbProtocol>(gateway->GetProtocol());
        Expect(usb != nullptr, "not a USB transport");
        ExpectEqual(usb->FailedTransfers(), uint64_t(0), "failed settings and transfers");
        Expect(!FtdiSioBound(), "ftdi_sio still bound while the device is open");
        // The transport id becomes the detail.
        return gateway->GetProtocol()->GetId();
    }

    std::string Identity(const std::string& firmware)
    {
        const auto gateway = Gateway();
        // Both refreshes run before the maps are read, so the checks below see what the gateway
        // reports now.
        gateway->RefreshProperties();
        gateway->RefreshConfig();
        const AttributeMap properties = gateway->GetProperties();
        ExpectEqual(Text(properties, SerialNumberKey), GatewayUid, "serial_number");
        ExpectEqual(Text(properties, FirmwareVersionKey), firmware, "firmware_version");
        ExpectEqual(Text(properties, BootloaderVersionKey), BootloaderVersion, "bootloader_version");
        ExpectEqual(Text(gateway->GetConfig(), NameKey), GatewayName, "name");
        // Identity runs both before and after Flash, so the gateway must be back in
        // application_mode once the update is done.
        ExpectEqual(Text(gateway->GetStatus(), OperationModeKey), std::string("application_mode"), "operation_mode");
        Expect(gateway->IsUpdateable(), "not updateable");
        return "firmware " + firmware;
    }

    std::string CloseRebinds()
    {
        const auto protocol = Protocol();
        // The same protocol object is closed and reopened. ftdi_sio must return in between and be
        // gone again afterwards.
        protocol->Close();
        ExpectFtdiSioBack();
        protocol->Open();
        Expect(!FtdiSioBound(), "ftdi_sio bound while the device is open again");
        return std::string();
    }

    std::string Bootloader()
    {
        const auto gateway = Gateway();
        // Flash runs next and relies on the gateway having entered bootloader mode here.
        gateway->EnterBootloaderMode();
        ExpectEqual(Text(gateway->GetStatus(), OperationModeKey), std::string("bootloader_mode"), "operation_mode");
        return std::string();
    }

    std::string Flash()
    {
        std::ifstream file(m_imagePath, std::ios::binary);
        Expect(file.good(), "cannot read " + m_imagePath);
        auto image = std::make_shared<std::stringstream>();
        *image << file.rdbuf();
        // Counting lines reads the stream to its end; the count is used only for the detail.
        const size_t lines = static_cast<size_t>(std::count(std::istreambuf_iterator<char>(*image),
                                                            std::istreambuf_iterator<char>(), '\n'));
        // clear() drops the end-of-file flag left by the count, and seekg(0) rewinds. Without
        // both, UpdateFirmware would find nothing left to read.
        image->clear();
        image->seekg(0);
        // The image is handed over under the target name "main".
        Gateway()->UpdateFirmware({{"main", image}});
        return std::to_string(lines) + " lines";
    }

    std::string IdleRead()
    {
        uint8_t buffer[4096];
        const Clock::time_point start = Clock::now();
        // With nothing waiting, Read must return 0 after a real wait: no sooner than 20 ms and no
        // later than one second.
        const size_t got = Protocol()->Read(buffer, sizeof(buffer));
        const long long ms = MsSince(start);
        ExpectEqual(got, size_t(0), "bytes read with nothing waiting");
        Expect(ms >= 20 && ms <= 1000, "idle read took " + std::to_string(ms) + " ms");
        return "returned after " + std::to_string(ms) + " ms";
    }

    // Two requests in one write: the first answer is read, the second is
    // left waiting and the purge must drop it.
    std::string Purge()
    {
        const auto protocol = Protocol();
        // Both frames go out in one write. The answer to the first one is 8 + 45 = 53 bytes.
        std::vector<uint8_t> requests = FrameBytes(30);
        const std::vector<uint8_t> version = FrameBytes(56);
        requests.insert(requests.end(), version.begin(), version.end());
        ExpectEqual(protocol->Write(requests.data(), requests.size()), requests.size(), "bytes written");
        const size_t firstAnswer = 8 + 45;
        std::vector<uint8_t> answer(firstAnswer);
        size_t got = 0;
        Expect(WaitFor(
                   [&] {
                       // Reads may return partial chunks, so each call appends at the current
                       // offset and asks only for the bytes still missing.
                       got += protocol->Read(answer.data() + got, answer.size() - got);
                       return got == answer.size();
                   },
                   std::chrono::seconds(5)),
               "device info answer incomplete: " + std::to_string(got) + " bytes");
        // Bytes 0 and 7 of the first answer are checked before the purge, so what the purge drops
        // is shown to be the second answer, not the first.
        Expect(answer[0] == 0x02 && answer[7] == 31, "not a device info answer");
        protocol->Purge();
        uint8_t rest[4096];
        // Although the second answer was sent, no byte may be readable after Purge.
        ExpectEqual(protocol->Read(rest, sizeof(rest)), size_t(0), "bytes left after purge");
        // The gateway must still answer a query after the purge.
        Gateway()->QueryVersionInfo();
        return std::string();
    }

    // Twenty version requests at once: their answers fill several 64-byte
    // packets, each with its two status bytes, and more than the chip buffers.
    std::string LongAnswer()
    {
        constexpr size_t Requests = 20;
        // 20 answers of 8 + 12 bytes make 400 bytes. At 62 payload bytes per 64-byte packet, that
        // needs at least 7 packets.
        constexpr size_t AnswerSize = 8 + 12;
        const auto protocol = Protocol();
        std::vector<uint8_t> requests;
        for (size_t i = 0; i < Requests; ++i) {
            const std::vector<uint8_t> frame = FrameBytes(56);
            requests.insert(requests.end(), frame.begin(), frame.end());
        }
        ExpectEqual(protocol->Write(requests.data(), requests.size()), requests.size(), "bytes written");
        std::vector<uint8_t> answers(Requests * AnswerSize);
        size_t got = 0;
        // The result of WaitFor is ignored; the ExpectEqual below reports any shortfall with its
        // byte count instead.
        WaitFor(
            [&] {
                got += protocol->Read(answers.data() + got, answers.size() - got);
                return got == answers.size();
            },
            std::chrono::seconds(10));
        ExpectEqual(got, answers.size(), "answer bytes");
        // Every answer must start with this header and equal the first answer byte for byte. A
        // byte lost or doubled anywhere shifts the following answers and fails them.
        const uint8_t header[] = {0x02, 0x00, AnswerSize, 0x02, 0xFF, 0xFF, 0x00, 57};
        for (size_t i = 0; i < Requests; ++i) {
            const uint8_t* answer = answers.data() + i * AnswerSize;
            Expect(std::equal(header, header + sizeof(header), answer)
                       && std::equal(answer, answer + AnswerSize, answers.data()),
                   "answer " + std::to_string(i + 1) + " damaged");
        }
        uint8_t rest[4096];
        // Nothing may follow the 400 bytes.
        ExpectEqual(protocol->Read(rest, sizeof(rest)), size_t(0), "bytes after the answers");
        return std::to_string(got) + " bytes";
    }

    std::string OddWrites()
    {
        const auto protocol = Protocol();
        std::ostringstream sizes;
        // Counts writes that accepted fewer bytes than offered. The count is reported in the
        // detail, not checked.
        int partial = 0;
        for (const size_t size : OddWriteSizes) {
            const std::vector<uint8_t> bytes = OddWritePattern(size);
            size_t written = 0;
            Expect(WaitFor(
                       [&] {
                           // Write may accept only part of the buffer. The rest is offered again
                           // on the next try until all bytes are in or 10 s have passed.
                           const size_t n = protocol->Write(bytes.data() + written, bytes.size() - written);
                           partial += n < bytes.size() - written ? 1 : 0;
                           written += n;
                           return written == bytes.size();
                       },
                       std::chrono::seconds(10)),
                   "write of " + std::to_string(size) + " bytes stalled at " + std::to_string(written));
            // tellp() is 0 only before the first size, so commas go between sizes only, e.g.
            // "1,3,61".
            sizes << (sizes.tellp() > 0 ? "," : "") << size;
        }
        // Still a gateway after the noise. QEMU's chip takes the bytes at USB
        // speed, so the gateway gets them, and the query behind them, only at
        // the line's pace.
        const auto gateway = Gateway();
        Expect(WaitFor(
                   [&] {
                       // Only ORV Exception counts as "not yet answered". Any other exception
                       // escapes WaitFor and fails the check.
                       try {
                           gateway->QueryVersionInfo();
                           return true;
                       } catch (const Exception&) {
                           return false;
                       }
                   },
                   std::chrono::seconds(30)),
               "no answer after the writes");
        return "partial=" + std::to_string(partial) + " sizes=" + sizes.str();
    }

    std::string CloseTwiceReopen()
    {
        const auto gateway = Gateway();
        const auto protocol = gateway->GetProtocol();
        protocol->Close();
        // A second Close on a closed transport must not throw and must leave it closed.
        protocol->Close();
        Expect(!protocol->IsOpen(), "open after close");
        ExpectFtdiSioBack();

        // The same rule one level down: the driver must refuse a handle that was already closed,
        // returning FtInvalidHandle on the second close.
        const auto driver = GetFtdiDriver();
        FtHandle handle = nullptr;
        ExpectEqual(driver->FtOpenBySerial(m_serial.c_str(), FtOpenBySerialNumber, &handle), FtOk, "driver open");
        ExpectEqual(driver->FtClose(handle), FtOk, "first driver close");
        ExpectEqual(driver->FtClose(handle), FtInvalidHandle, "second driver close");

        // Five rounds of open, probe within 2000 ms, close and wait for ftdi_sio show that
        // reopening after a close works again and again.
        for (int i = 1; i <= 5; ++i) {
            protocol->Open();
            Expect(gateway->ProbeApplicationMode(2000), "no answer after reopen " + std::to_string(i));
            protocol->Close();
            ExpectFtdiSioBack();
        }
        // Left open for the checks that follow.
        protocol->Open();
        return std::string();
    }

    std::string HeldElsewhere()
    {
        // Closing and erasing the gateway frees the chip for the holder and lets a later Scan add
        // the gateway anew.
        Protocol()->Close();
        DeviceRegistry::Instance().Erase(GatewayUid);

        // Problems are recorded rather than thrown. Only the first is kept, and it is raised after
        // the block has ended and finished the holder.
        std::string failure;
        {
            Helper holder({"--hold", m_serial});
            // 'H' means the holder opened the chip. 'F' means it failed to, and 0 that it ended.
            if (holder.Answer() != 'H') {
                failure = "the holding process could not open the device";
            } else {
                const auto info = UsbProtocol::ListDevices();
                // A chip held by another process must still be listed.
                if (info.size() != 1) {
                    failure = "not listed while held elsewhere";
                } else {
                    try {
                        // Constructing a UsbProtocol opens the chip, so it must throw while the
                        // holder has it. If it does not, the object is destroyed again at once.
                        UsbProtocol opened(info.begin()->second);
                        failure = "opened while held by another process";
                    } catch (const Exception&) {
                    }
                }
                std::vector<std::string> added;
                std::vector<std::string> removed;
                std::vector<std::string> refreshed;
                m_controller.Scan(added, removed, refreshed);
                // Reported only when nothing went wrong earlier.
                if (failure.empty() && !added.empty())
                    failure = "discovery added a gateway held elsewhere";
            }
        }
        Expect(failure.empty(), failure);

        std::vector<std::string> added;
        // Leaving the block finished the holder and released the chip. Scans repeat for up to 20 s
        // until one adds the gateway.
        Expect(WaitFor(
                   [&] {
                       std::vector<std::string> removed;
                       std::vector<std::string> refreshed;
                       m_controller.Scan(added, removed, refreshed);
                       return std::find(added.begin(), added.end(), GatewayUid) != added.end();
                   },
                   std::chrono::seconds(20)),
               "gateway not found again after the other process let go");
        return std::string();
    }

    std::string Unplug()
    {
        const auto protocol = Protocol();
        // The host removes the chip. Reads are polled until one throws.
        std::cout << "HIL request unplug" << std::endl;
        uint8_t buffer[64];
        std::string readFailure;
        Expect(WaitFor(
                   [&] {
                       try {
                           // A Read that returns, even with no bytes, means the chip is still
                           // seen. Only a thrown Exception ends the wait, and its text becomes the
                           // detail.
                           protocol->Read(buffer, sizeof(buffer));
                           return false;
                       } catch (const Exception& error) {
                           readFailure = error.what();
                           return true;
                       }
                   },
                   std::chrono::seconds(60)),
               "reads still succeed after unplug");
        bool fWriteFailed = false;
        try {
            // Once reads fail, a one-byte write must throw as well.
            protocol->Write(buffer, 1);
        } catch (const Exception&) {
            fWriteFailed = true;
        }
        Expect(fWriteFailed, "a write succeeded after unplug");
        // Told apart from a transfer that merely failed, which is no replug.
        const auto usb = std::dynamic_pointer_cast<UsbProtocol>(protocol);
        Expect(usb && usb->IsDeviceGone(), "the driver did not say the unplugged device is gone");
        std::vector<std::string> removed;
        std::vector<std::string> refreshed;
        // Scans for up to 30 s until one reports the gateway removed. Afterwards the controller
        // must no longer hold it.
        Expect(WaitFor(
                   [&] {
                       std::vector<std::string> added;
                       m_controller.Scan(added, removed, refreshed);
                       return std::find(removed.begin(), removed.end(), GatewayUid) != removed.end();
                   },
                   std::chrono::seconds(30)),
               "discovery did not remove the unplugged gateway");
        Expect(m_controller.GetDevice(GatewayUid) == nullptr, "gateway still registered");
        return "read: " + readFailure;
    }

    std::string Replug()
    {
        // After the host adds the chip back, discovery must find the gateway within 60 s, and it
        // must report the flashed firmware.
        std::cout << "HIL request replug" << std::endl;
        std::vector<std::string> added;
        Expect(WaitFor(
                   [&] {
                       std::vector<std::string> removed;
                       std::vector<std::string> refreshed;
                       m_controller.Scan(added, removed, refreshed);
                       return std::find(added.begin(), added.end(), GatewayUid) != added.end();
                   },
                   std::chrono::seconds(60)),
               "discovery did not find the replugged gateway");
        return Identity(FirmwareAfter);
    }

    // Asks for the chip to be removed and added back within a second, and
    // waits until the kernel has the new one (a new address, ftdi_sio bound)
    // without running discovery in between. Returns the new chip's tty.
    std::string FastReplug()
    {
        // The USB address before the replug. A new attachment gets a different one, which tells
        // the new chip from the old when its folder reappears under the same serial.
        const std::string address = FirstLine(UsbDeviceFolder(m_serial) + "/devnum");
        std::cout << "HIL request fast-replug" << std::endl;
        std::string tty;
        Expect(WaitFor(
                   [&] {
                       const std::string folder = UsbDeviceFolder(m_serial);
                       tty = TtyOf(m_serial);
                       // All four must hold in the same pass: the folder is back, the address is
                       // new, a tty is named, and its device node exists.
                       return !folder.empty() && FirstLine(folder + "/devnum") != address && !tty.empty()
                           && access(tty.c_str(), F_OK) == 0;
                   },
                   std::chrono::seconds(30)),
               "the chip did not come back with its tty");
        return tty;
    }

    // Plugged back faster than discovery runs: the registered gateway's
    // transport is dead, and the next runs find the gateway again.
    std::string FastReplugCheck()
    {
        // Keeping the old gateway alive means the new one cannot reuse its address, so the pointer
        // comparison below is meaningful.
        const auto before = Gateway();
        FastReplug();
        std::vector<std::string> added;
        std::vector<std::string> removed;
        std::vector<std::string> refreshed;
        // At most two scans, ending early once the gateway appears in added. The old attachment
        // must then be in removed and the new one in added.
        for (int run = 0; run < 2 && std::find(added.begin(), added.end(), GatewayUid) == added.end(); ++run)
            m_controller.Scan(added, removed, refreshed);
        Expect(std::find(removed.begin(), removed.end(), GatewayUid) != removed.end(),
               "discovery kept the unplugged attachment");
        Expect(std::find(added.begin(), added.end(), GatewayUid) != added.end(),
               "discovery did not find the gateway plugged back");
        Expect(Gateway() != before, "the gateway is still the one of the old attachment");
        return Identity(FirmwareAfter);
    }

    // Writes through the holder's tty, which works only while ftdi_sio has it.
    static void ExpectHolderWrites(Helper& holder)
    {
        // 'k' means the holder wrote all of TtyNoise. 'e' means a short or failed write, and 0
        // means the holder has ended.
        Expect(holder.Ask('w') == 'k', "the holder can no longer write to its tty");
    }

    // Another program holds the bridge's tty (the holder has said it is
    // ready): discovery leaves the bridge alone, and finds the gateway once
    // that program has let go.
    void ExpectLeftAloneWhileHeld(Helper& holder)
    {
        ExpectHolderWrites(holder);
        // Two scans, with a holder write checked after each, so neither the first scan nor a
        // repeated one disturbs the held tty.
        for (int run = 0; run < 2; ++run) {
            std::vector<std::string> added;
            std::vector<std::string> removed;
            std::vector<std::string> refreshed;
            m_controller.Scan(added, removed, refreshed);
            Expect(added.empty(), "discovery added a gateway whose tty is held");
            Expect(m_controller.GetDevice(GatewayUid) == nullptr, "a gateway is registered");
            // The description::serial key is checked too, so the chip was not registered as some
            // other device either.
            Expect(m_controller.GetDevice(m_description + "::" + m_serial) == nullptr, "a generic device is registered");
            Expect(FtdiSioBound(), "ftdi_sio was unbound under the holder");
            ExpectHolderWrites(holder);
        }
    }

    void ExpectFoundByTheNextRun()
    {
        std::vector<std::string> added;
        std::vector<std::string> removed;
        std::vector<std::string> refreshed;
        // A single Scan with no retries: the gateway must appear in the very first run after the
        // holder has let go.
        m_controller.Scan(added, removed, refreshed);
        Expect(std::find(added.begin(), added.end(), GatewayUid) != added.end(),
               "the run after the holder let go did not find the gateway");
    }

    // A bridge this program had open and let go: its open is refused.
    std::string TtyHeldAfterClose()
    {
        Protocol()->Close();
        DeviceRegistry::Instance().Erase(GatewayUid);
        // The tty exists only once ftdi_sio is bound again, so this wait comes before TtyOf.
        ExpectFtdiSioBack();
        const std::string tty = TtyOf(m_serial);
        Expect(!tty.empty(), "no tty after close");
        {
            Helper holder({"--hold-tty", tty});
            Expect(holder.Answer() == 'H', "the holder could not open " + tty);
            ExpectLeftAloneWhileHeld(holder);
        }
        // The holder's block has ended, closing its tty.
        ExpectFoundByTheNextRun();
        return Identity(FirmwareAfter);
    }

    // A bridge plugged in and taken by another program before any run: it is
    // listed as in use, so discovery does not even try it.
    std::string TtyHeldAfterReplug()
    {
        Protocol()->Close();
        DeviceRegistry::Instance().Erase(GatewayUid);
        // The transport is closed before the replug, so the new chip goes to ftdi_sio and has a
        // tty before any scan runs.
        const std::string tty = FastReplug();
        {
            Helper holder({"--hold-tty", tty});
            Expect(holder.Answer() == 'H', "the holder could not open " + tty);
            // A chip whose tty is open elsewhere must not be listed at all.
            Expect(UsbProtocol::ListDevices().empty(), "listed as free while its tty is held");
            ExpectLeftAloneWhileHeld(holder);
        }
        ExpectFoundByTheNextRun();
        return Identity(FirmwareAfter) + ", " + tty;
    }

    const std::string m_serial;
    const std::string m_description;
    const std::string m_imagePath;
    // One controller for all checks. Whatever one check registers or removes is what the next one
    // sees.
    UsbGatewayController m_controller;
};

// Bytes at the tty's own rate that no gateway takes for a request, and not
// the lower-case pattern the host looks for on the wire.
const std::string TtyNoise = "0123456789";

int HoldTty(const std::string& path)
{
    // O_NOCTTY keeps the tty from becoming this process's controlling terminal.
    const int tty = open(path.c_str(), O_RDWR | O_NOCTTY);
    // 'H' or 'F' is the ready byte that Helper::Answer waits for.
    std::cout << (tty >= 0 ? 'H' : 'F') << std::flush;
    if (tty < 0)
        return 1;
    char request = 0;
    // Each byte read from stdin, whatever its value, triggers one write. The loop ends when the
    // parent closes the pipe.
    while (read(0, &request, 1) > 0) {
        // 'k' is sent only when all ten bytes were written.
        const bool fWritten = write(tty, TtyNoise.data(), TtyNoise.size()) == static_cast<ssize_t>(TtyNoise.size());
        std::cout << (fWritten ? 'k' : 'e') << std::flush;
    }
    close(tty);
    return 0;
}

int Hold(const std::string& serial)
{
    try {
        // The first listed device with a matching serial is opened. A listing or constructor that
        // throws ends in 'F'.
        for (const auto& [key, info] : UsbProtocol::ListDevices()) {
            if (info->serialNumber != serial)
                continue;
            // The chip stays open for as long as this object lives, that is, until the return
            // below.
            UsbProtocol protocol(info);
            std::cout << 'H' << std::flush;
            char byte = 0;
            // Blocks until stdin closes; the bytes read are discarded.
            while (read(0, &byte, 1) > 0) {
            }
            return 0;
        }
    } catch (const Exception&) {
    }
    // Reached when no listed device matched the serial or opening it threw.
    std::cout << 'F' << std::flush;
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Installed before any branch, so the helper modes and the checks use the same libftdi-backed
    // driver.
    SetFtdiDriver(std::make_shared<LibFtdiDriver>());
    if (argc == 3 && std::string(argv[1]) == "--hold")
        return Hold(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--hold-tty")
        return HoldTty(argv[2]);
    // Status 2 marks a usage error, apart from Run's 0 and 1.
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " SERIAL DESCRIPTION IMAGE | --hold SERIAL | --hold-tty PATH\n";
        return 2;
    }
    return GuestChecks(argv[1], argv[2], argv[3]).Run();
}
