#include "TtyHolderCheck.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

using namespace ORV;
namespace fs = std::filesystem;

namespace {

dev_t NumbersOf(const std::string& node)
{
    struct stat status = {};
    EXPECT_EQ(stat(node.c_str(), &status), 0) << node;
    return status.st_rdev;
}

std::string NumbersText(dev_t numbers)
{
    return std::to_string(major(numbers)) + ":" + std::to_string(minor(numbers)) + "\n";
}

// A folder of its own with fake sys, proc and dev folders below it.
class FakeRoots
{
public:
    FakeRoots()
    {
        std::string pattern = (fs::temp_directory_path() / "orv-tty-XXXXXX").string();
        m_root = mkdtemp(pattern.data()) ? pattern : std::string();
        EXPECT_FALSE(m_root.empty());
        fs::create_directories(Sys());
        fs::create_directories(Proc());
        fs::create_directories(Dev());
    }
    ~FakeRoots() { fs::remove_all(m_root); }
    FakeRoots(const FakeRoots&) = delete;
    FakeRoots& operator=(const FakeRoots&) = delete;

    fs::path Sys() const { return fs::path(m_root) / "sys"; }
    fs::path Proc() const { return fs::path(m_root) / "proc"; }
    fs::path Dev() const { return fs::path(m_root) / "dev"; }
    fs::path UsbDevices() const { return Sys() / "bus/usb/devices"; }

    // A ttyUSB port below an interface of a USB device, as ftdi_sio makes
    // it; its tty has the given text as its device numbers.
    void AddPort(const fs::path& device, const std::string& interface, const std::string& port,
                 const std::string& numbers)
    {
        const fs::path tty = device / interface / port / "tty" / port;
        fs::create_directories(tty);
        std::ofstream(tty / "dev") << numbers;
    }

    void AddLink(const fs::path& link, const std::string& target)
    {
        fs::create_directories(link.parent_path());
        fs::create_symlink(target, link);
    }

    // Descriptor fd of process pid (any folder name) points at target.
    void Hold(const std::string& pid, int fd, const std::string& target)
    {
        AddLink(Proc() / pid / "fd" / std::to_string(fd), target);
    }

    TtyHolderCheck Check(const std::string& proc, const std::string& dev) const
    {
        TtyHolderCheck::Roots roots;
        roots.sys = Sys().string();
        roots.proc = proc;
        roots.dev = dev;
        return TtyHolderCheck(roots);
    }

    TtyHolderCheck Check() const { return Check(Proc().string(), Dev().string()); }

private:
    std::string m_root;
};

struct HolderCase
{
    const char* name;
    // Descriptor links: process folder, descriptor, target ("@" stands for the fake dev folder).
    std::vector<std::tuple<std::string, int, std::string>> links;
    // Held: "1-1", its hub child "1-1.2", the dual bridge "2-1", the bridge
    // without a port "3-1", one whose port has no readable numbers "5-1",
    // one that is not attached "4-1".
    std::vector<bool> held;
};

void PrintTo(const HolderCase& holderCase, std::ostream* stream)
{
    *stream << holderCase.name;
}

// Ports of a few bridges, each made to share its numbers with a real
// character device the fake dev folder links to.
class TtyHolderCheckTest : public testing::TestWithParam<HolderCase>
{
protected:
    void SetUp() override
    {
        const fs::path devices = m_roots.UsbDevices();
        m_roots.AddPort(devices / "1-1", "1-1:1.0", "ttyUSB0", NumbersText(NumbersOf("/dev/null")));
        // sysfs nests a hub's children in its folder and links them beside it.
        m_roots.AddPort(devices / "1-1" / "1-1.2", "1-1.2:1.0", "ttyUSB1", NumbersText(NumbersOf("/dev/zero")));
        m_roots.AddLink(devices / "1-1.2", (devices / "1-1" / "1-1.2").string());
        m_roots.AddPort(devices / "2-1", "2-1:1.0", "ttyUSB2", NumbersText(NumbersOf("/dev/full")));
        m_roots.AddPort(devices / "2-1", "2-1:1.1", "ttyUSB3", NumbersText(NumbersOf("/dev/urandom")));
        fs::create_directories(devices / "3-1" / "3-1:1.0");
        m_roots.AddPort(devices / "5-1", "5-1:1.0", "ttyUSB5", "no numbers\n");
        for (const auto& [port, node] : std::vector<std::pair<std::string, std::string>>{
                 {"ttyUSB0", "/dev/null"}, {"ttyUSB1", "/dev/zero"}, {"ttyUSB2", "/dev/full"},
                 {"ttyUSB3", "/dev/urandom"}, {"other", "/dev/random"}}) {
            m_roots.AddLink(m_roots.Dev() / port, node);
        }
        std::ofstream(m_roots.Dev() / "file") << "not a device";
    }

    FakeRoots m_roots;
};

TEST_P(TtyHolderCheckTest, FindsTheBridgesWhosePortsAreHeld)
{
    const HolderCase& holderCase = GetParam();
    for (const auto& [pid, fd, target] : holderCase.links) {
        const std::string resolved = target[0] == '@' ? m_roots.Dev().string() + target.substr(1) : target;
        m_roots.Hold(pid, fd, resolved);
    }
    EXPECT_EQ(m_roots.Check().HeldOpen({"1-1", "1-1.2", "2-1", "3-1", "5-1", "4-1"}), holderCase.held);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TtyHolderCheckTest,
    testing::Values(
        HolderCase{"NoProcess", {}, {false, false, false, false, false, false}},
        HolderCase{"NoHolder",
                   {{"100", 0, "socket:[4711]"}, {"100", 1, "pipe:[4712]"}, {"100", 2, "@/file"}},
                   {false, false, false, false, false, false}},
        HolderCase{"HeldThroughItsNode", {{"100", 3, "@/ttyUSB0"}}, {true, false, false, false, false, false}},
        HolderCase{"AHubsChildIsNotTheHub", {{"200", 4, "@/ttyUSB1"}}, {false, true, false, false, false, false}},
        HolderCase{"EitherPortOfADualBridge", {{"300", 0, "@/ttyUSB3"}}, {false, false, true, false, false, false}},
        HolderCase{"AnotherDevice", {{"100", 3, "@/other"}}, {false, false, false, false, false, false}},
        // Not below the device folder: never statted, so the node behind it does not count.
        HolderCase{"ALinkOutsideTheDeviceFolder", {{"100", 3, "/dev/null"}}, {false, false, false, false, false, false}},
        HolderCase{"NotAProcess", {{"self", 3, "@/ttyUSB0"}}, {false, false, false, false, false, false}},
        HolderCase{"SeveralHolders",
                   {{"100", 5, "@/ttyUSB2"}, {"101", 0, "@/ttyUSB0"}, {"102", 7, "@/ttyUSB1"}},
                   {true, true, true, false, false, false}}),
    [](const testing::TestParamInfo<HolderCase>& info) { return std::string(info.param.name); });

// A process whose descriptors cannot be listed (it ended, or is another
// user's) is passed over; the walk goes on to the others.
TEST(TtyHolderCheckWalkTest, AProcessWithoutDescriptorFolderIsPassedOver)
{
    FakeRoots roots;
    roots.AddPort(roots.UsbDevices() / "1-1", "1-1:1.0", "ttyUSB0", NumbersText(NumbersOf("/dev/null")));
    roots.AddLink(roots.Dev() / "ttyUSB0", "/dev/null");
    fs::create_directories(roots.Proc() / "50");
    roots.Hold("60", 1, (roots.Dev() / "ttyUSB0").string());
    EXPECT_EQ(roots.Check().HeldOpen({"1-1"}), std::vector<bool>{true});
    EXPECT_EQ(roots.Check("/nonexistent-proc", roots.Dev().string()).HeldOpen({"1-1"}), std::vector<bool>{false});
    EXPECT_TRUE(roots.Check().HeldOpen({}).empty());
}

// The real /proc, with every process on the machine, and a pseudo-terminal
// standing in for the port: held while a child has it open, free once the
// child has exited.
TEST(TtyHolderCheckPtyTest, AChildHoldingThePortIsSeenUntilItExits)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string port = ptsname(master);
    FakeRoots roots;
    roots.AddPort(roots.UsbDevices() / "1-1", "1-1:1.0", "ttyUSB0", NumbersText(NumbersOf(port)));
    const TtyHolderCheck check = roots.Check("/proc", "/dev");
    EXPECT_EQ(check.HeldOpen({"1-1"}), std::vector<bool>{false}) << "only the master side is open";

    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        close(release[1]);
        const int held = open(port.c_str(), O_RDWR | O_NOCTTY);
        const char state = held >= 0 ? 'H' : 'F';
        char byte = 0;
        if (write(ready[1], &state, 1) == 1) {
            while (read(release[0], &byte, 1) > 0) {
            }
        }
        _exit(held >= 0 ? 0 : 1);
    }
    close(ready[1]);
    close(release[0]);
    char state = 0;
    ASSERT_EQ(read(ready[0], &state, 1), 1);
    EXPECT_EQ(state, 'H');
    EXPECT_EQ(check.HeldOpen({"1-1"}), std::vector<bool>{true});

    close(release[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(check.HeldOpen({"1-1"}), std::vector<bool>{false});
    close(ready[0]);
    close(master);
}

} // namespace
