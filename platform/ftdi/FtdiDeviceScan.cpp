/*
 * Searches the bus once per FTDI product id through a libftdi context, recording each device's
 * bus, address and sysfs port path. Every returned list is kept until destruction, so the libusb
 * devices in the candidates stay valid. Strings are read later, one candidate at a time, through
 * the same context.
 */
#include "FtdiDeviceScan.h"

#include <ftdi.h>
#include <libusb.h>

namespace ORV {

namespace {
// USB allows seven tiers below the root hub.
constexpr int MaxPortDepth = 7;

std::string SysfsName(libusb_device* pDevice)
{
    uint8_t ports[MaxPortDepth];
    const int depth = libusb_get_port_numbers(pDevice, ports, MaxPortDepth);
    // A zero or negative depth from libusb yields an empty name.
    if (depth <= 0)
        return std::string();
    // For example, bus 1 with ports 1 then 2 gives "1-1.2".
    std::string name = std::to_string(libusb_get_bus_number(pDevice)) + "-";
    for (int i = 0; i < depth; ++i)
        name += (i == 0 ? "" : ".") + std::to_string(ports[i]);
    return name;
}
} // namespace

FtdiDeviceScan::FtdiDeviceScan(ftdi_context* pContext)
    : m_pContext(pContext)
{
    // libftdi matches the product id exactly, so each one is a search of its own.
    for (const uint16_t productId : ProductIds) {
        ftdi_device_list* pList = nullptr;
        const int found = ftdi_usb_find_all(m_pContext, &pList, VendorId, productId);
        // The list is stored before the result is checked, so the destructor frees it whatever the
        // search returned.
        m_lists.push_back(pList);
        if (found < 0) {
            m_status = FtIoError;
            // One failed search drops all candidates and skips the remaining product ids, so a
            // failed scan offers no devices.
            m_candidates.clear();
            return;
        }
        for (ftdi_device_list* pEntry = pList; pEntry; pEntry = pEntry->next) {
            Candidate candidate;
            candidate.pDevice = pEntry->dev;
            candidate.productId = productId;
            candidate.busNumber = libusb_get_bus_number(pEntry->dev);
            candidate.address = libusb_get_device_address(pEntry->dev);
            candidate.sysfsName = SysfsName(pEntry->dev);
            m_candidates.push_back(candidate);
        }
    }
}

FtdiDeviceScan::~FtdiDeviceScan()
{
    for (ftdi_device_list*& pList : m_lists)
        ftdi_list_free(&pList);
}

FtStatus FtdiDeviceScan::Status() const
{
    return m_status;
}

const std::vector<FtdiDeviceScan::Candidate>& FtdiDeviceScan::Candidates() const
{
    return m_candidates;
}

bool FtdiDeviceScan::ReadStrings(const Candidate& candidate, FtDeviceListNode* pNode) const
{
    FtDeviceListNode node;
    // No manufacturer string is requested. On failure pNode is left untouched.
    const int result = ftdi_usb_get_strings2(m_pContext, candidate.pDevice, nullptr, 0,
                                             node.description, sizeof(node.description),
                                             node.serialNumber, sizeof(node.serialNumber));
    if (result < 0)
        return false;
    // Vendor goes in the high half and product in the low half: 0x0403 and 0x6001 give 0x04036001.
    node.id = (uint32_t(VendorId) << 16) | candidate.productId;
    *pNode = node;
    return true;
}

} // namespace ORV
