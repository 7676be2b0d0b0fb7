#pragma once

#include "FtdiDriver.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct ftdi_context;
struct ftdi_device_list;
struct libusb_device;

namespace ORV {

// The FTDI bridges attached at the time of construction, found through one
// libftdi context; the devices stay valid while the scan exists.
class FtdiDeviceScan
{
public:
    static constexpr uint16_t VendorId = 0x0403;
    static constexpr std::array<uint16_t, 5> ProductIds{0x6001, 0x6010, 0x6011, 0x6014, 0x6015};

    struct Candidate
    {
        libusb_device* pDevice = nullptr;
        uint16_t productId = 0;
        uint8_t busNumber = 0;
        uint8_t address = 0;
        // The device's name in sysfs, bus and port path ("1-1.2"); empty when
        // libusb cannot tell the path.
        std::string sysfsName;
    };

    explicit FtdiDeviceScan(ftdi_context* pContext);
    ~FtdiDeviceScan();

    FtdiDeviceScan(const FtdiDeviceScan&) = delete;
    FtdiDeviceScan& operator=(const FtdiDeviceScan&) = delete;

    // FtOk, or FtIoError when libusb could not enumerate the bus.
    FtStatus Status() const;
    const std::vector<Candidate>& Candidates() const;

    // Fills serial number, description and id from the device's USB strings;
    // false when they cannot be read (no access, no serial number). The context
    // must have no device open, or libftdi reads that device's strings instead.
    bool ReadStrings(const Candidate& candidate, FtDeviceListNode* pNode) const;

private:
    ftdi_context* m_pContext;
    std::vector<ftdi_device_list*> m_lists;
    std::vector<Candidate> m_candidates;
    FtStatus m_status = FtOk;
};

} // namespace ORV
