#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace ORV {

// Whether some program holds the kernel serial port of a USB device open. A
// bridge used that way belongs to that program: opening it through libusb
// would unbind ftdi_sio under it. The ports are found through sysfs (the
// ttyUSB children of the device's interfaces), their holders through the
// descriptor links in /proc; a holder whose descriptors this process may
// not read is not seen.
class TtyHolderCheck
{
public:
    struct Roots
    {
        std::string sys = "/sys";
        std::string proc = "/proc";
        std::string dev = "/dev";
    };

    // The system's own folders.
    TtyHolderCheck();
    explicit TtyHolderCheck(Roots roots);

    // For each USB device, named as sysfs names it ("1-1.2"), whether a
    // process holds one of its ports open. The processes are walked once for
    // all devices, and not at all when none of them has a port.
    std::vector<bool> HeldOpen(const std::vector<std::string>& usbDevices) const;

private:
    std::vector<dev_t> PortsOf(const std::string& usbDevice) const;
    // Those of the ports that some process holds open.
    std::set<dev_t> Held(std::set<dev_t> ports) const;

    Roots m_roots;
};

} // namespace ORV
