/*
 * Maps each USB device name to the device numbers of its ttyUSB ports by reading sysfs, then walks
 * the open descriptors of every process under proc for character devices with those numbers.
 * HeldOpen collects all ports into one set, so the process walk happens once, and Held removes
 * each port as it is found and stops as soon as none remain. All three folders come from Roots, so
 * they can be pointed elsewhere.
 */
#include "TtyHolderCheck.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>

namespace ORV {

namespace {

// Interface folders of a device are named after it, followed by this separator.
const std::string InterfaceSeparator = ":";
const std::string PortPrefix = "ttyUSB";

struct DirCloser
{
    void operator()(DIR* pDir) const { closedir(pDir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Process folders under proc are the names made only of digits; an empty name is not one.
bool IsProcessId(const char* szName)
{
    return *szName != '\0' && std::all_of(szName, szName + std::strlen(szName), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// The names in a folder, without "." and ".."; none when it cannot be read.
std::vector<std::string> EntriesOf(const std::string& path)
{
    std::vector<std::string> names;
    const Dir dir(opendir(path.c_str()));
    if (!dir)
        return names;
    while (const dirent* pEntry = readdir(dir.get())) {
        if (std::strcmp(pEntry->d_name, ".") != 0 && std::strcmp(pEntry->d_name, "..") != 0)
            names.emplace_back(pEntry->d_name);
    }
    return names;
}

} // namespace

TtyHolderCheck::TtyHolderCheck()
    : TtyHolderCheck(Roots())
{
}

TtyHolderCheck::TtyHolderCheck(Roots roots)
    : m_roots(std::move(roots))
{
}

std::vector<bool> TtyHolderCheck::HeldOpen(const std::vector<std::string>& usbDevices) const
{
    std::vector<std::vector<dev_t>> portsOfDevice;
    std::set<dev_t> ports;
    for (const std::string& usbDevice : usbDevices) {
        // An empty name yields no ports, so it is never reported as held.
        portsOfDevice.push_back(usbDevice.empty() ? std::vector<dev_t>() : PortsOf(usbDevice));
        ports.insert(portsOfDevice.back().begin(), portsOfDevice.back().end());
    }
    std::vector<bool> held(usbDevices.size(), false);
    // Without a single port there is nothing to look for, so no process is walked.
    if (ports.empty())
        return held;
    const std::set<dev_t> heldPorts = Held(std::move(ports));
    for (size_t i = 0; i < usbDevices.size(); ++i) {
        held[i] = std::any_of(portsOfDevice[i].begin(), portsOfDevice[i].end(),
                              [&](dev_t port) { return heldPorts.count(port) != 0; });
    }
    return held;
}

std::vector<dev_t> TtyHolderCheck::PortsOf(const std::string& usbDevice) const
{
    std::vector<dev_t> ports;
    const std::string devicePath = m_roots.sys + "/bus/usb/devices/" + usbDevice;
    for (const std::string& interface : EntriesOf(devicePath)) {
        // Entries that are not interfaces of this device are skipped.
        if (!StartsWith(interface, usbDevice + InterfaceSeparator))
            continue;
        const std::string interfacePath = devicePath + "/" + interface;
        for (const std::string& port : EntriesOf(interfacePath)) {
            if (!StartsWith(port, PortPrefix))
                continue;
            // The port's tty device sits below the usb-serial port of that name.
            std::ifstream numbers(interfacePath + "/" + port + "/tty/" + port + "/dev");
            unsigned int major = 0;
            unsigned int minor = 0;
            char separator = 0;
            // A missing or malformed dev file adds no port, so that port is never reported as
            // held.
            if (numbers >> major >> separator >> minor && separator == ':')
                ports.push_back(makedev(major, minor));
        }
    }
    return ports;
}

std::set<dev_t> TtyHolderCheck::Held(std::set<dev_t> ports) const
{
    std::set<dev_t> held;
    const std::string devPrefix = m_roots.dev + "/";
    // Exactly as long as the device prefix, so readlinkat reads no more of a target than the
    // compare needs.
    std::vector<char> target(devPrefix.size());
    const Dir proc(opendir(m_roots.proc.c_str()));
    if (!proc)
        return held;
    while (const dirent* pProcess = readdir(proc.get())) {
        if (!IsProcessId(pProcess->d_name))
            continue;
        const std::string fdPath = std::string(pProcess->d_name) + "/fd";
        // A process that ended meanwhile, or another user's, has no folder to read.
        const int fdDirFd = openat(dirfd(proc.get()), fdPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdDirFd < 0)
            continue;
        // When fdopendir fails the descriptor is still this code's to close; once it succeeds, fds
        // owns it and closedir closes it.
        const Dir fds(fdopendir(fdDirFd));
        if (!fds) {
            close(fdDirFd);
            continue;
        }
        while (const dirent* pFd = readdir(fds.get())) {
            // Only the link's start is read: what is not below the device
            // folder is not statted, so a file on a hung network share
            // cannot stall the walk.
            const ssize_t length = readlinkat(fdDirFd, pFd->d_name, target.data(), target.size());
            // readlinkat cuts the target to the buffer size, so a full-length result means the
            // target is at least that long, and it must then match the prefix. For example, with
            // dev "/dev" the buffer holds 5 bytes, "/dev/" matches, and a link to "/home/x" fails
            // the compare.
            if (length != static_cast<ssize_t>(target.size())
                || std::memcmp(target.data(), devPrefix.data(), target.size()) != 0)
                continue;
            struct stat node = {};
            // fstatat follows the link to the node itself; only character devices count, and
            // st_rdev is the number compared with the ports.
            if (fstatat(fdDirFd, pFd->d_name, &node, 0) != 0 || !S_ISCHR(node.st_mode))
                continue;
            // Erasing makes each port count once and shrinks the set toward the early return
            // below.
            if (ports.erase(node.st_rdev) != 0) {
                held.insert(node.st_rdev);
                if (ports.empty())
                    return held;
            }
        }
    }
    return held;
}

} // namespace ORV
