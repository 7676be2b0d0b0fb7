/*
 * Implements the FtdiDriver calls over libftdi and libusb. Listing scans the bus with a context
 * kept for the driver's lifetime, and each open creates a context of its own that the new
 * LibFtdiDevice takes over. Open devices live in m_devices keyed by their own pointer, which is
 * also the handle given to callers, and each handle call looks the device up under m_mutex and
 * calls it after the lock is released. FtCountDevices stores a listing that FtGetDeviceList fills
 * from, and closing a device records its bus position in m_released so later listings do not look
 * for holders of that bridge's ports.
 */
#include "LibFtdiDriver.h"

#include "FtdiContext.h"
#include "FtdiDeviceScan.h"
#include "LibFtdiDevice.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <cstring>

namespace ORV {

LibFtdiDriver::LibFtdiDriver() = default;

LibFtdiDriver::~LibFtdiDriver() = default;

// The listing is reset first, so a failed scan leaves the caller an empty listing rather than an
// older one.
FtStatus LibFtdiDriver::Scan(DeviceListing* pListing)
{
    *pListing = DeviceListing();
    // Scans share m_pListingContext, so they run one at a time; if creating the context fails, the
    // next scan tries again.
    std::lock_guard<std::mutex> listingLock(m_listingMutex);
    if (!m_pListingContext)
        m_pListingContext = FtdiContext::Create();
    // Without USB there is nothing to list; that is no error.
    if (!m_pListingContext)
        return FtOk;
    const FtdiDeviceScan scan(m_pListingContext->Get());
    if (scan.Status() != FtOk)
        return scan.Status();
    // A released position absent from this scan is dropped, so a device that later appears there
    // is checked for holders again.
    ForgetReleasedExceptIn(scan);

    struct Found
    {
        FtDeviceListNode node;
        // Points into scan, which outlives found, so the pointers stay valid up to the Add calls
        // below.
        const FtdiDeviceScan::Candidate* pCandidate;
    };
    std::vector<Found> found;
    // Bridges neither open here nor let go by this process since they were
    // plugged: only these may be held by another program, so only their
    // ports are looked for, and an idle listing walks no process.
    std::vector<size_t> unknownAt;
    std::vector<std::string> unknown;
    for (const FtdiDeviceScan::Candidate& candidate : scan.Candidates()) {
        FtDeviceListNode node;
        // A device open here keeps the strings read at its open, and its
        // transfers are not disturbed by reading them again.
        if (const std::shared_ptr<LibFtdiDevice> pOpen = FindAt(candidate.busNumber, candidate.address)) {
            node = pOpen->Node();
        } else if (!scan.ReadStrings(candidate, &node)) {
            // A candidate whose strings cannot be read is left out of the listing altogether.
            continue;
        } else if (!IsReleased(candidate)) {
            // unknownAt maps each entry of unknown back to its index in found. For example, if
            // found entries 0 and 2 are unknown, unknownAt is {0, 2} and held[1] lands in
            // inUse[2].
            unknownAt.push_back(found.size());
            unknown.push_back(candidate.sysfsName);
        }
        found.push_back({node, &candidate});
    }
    std::vector<bool> inUse(found.size(), false);
    // With unknown empty, HeldOpen returns an empty vector without walking any process;
    // m_listingMutex stays held throughout, so a concurrent scan waits for the walk.
    const std::vector<bool> held = m_ttyHolders.HeldOpen(unknown);
    for (size_t i = 0; i < unknownAt.size(); ++i)
        inUse[unknownAt[i]] = held[i];
    // Bus number and address go into the listing with each node so FtGetDeviceList can match them
    // to open handles.
    for (size_t i = 0; i < found.size(); ++i)
        pListing->Add(found[i].node, found[i].pCandidate->busNumber, found[i].pCandidate->address, inUse[i]);
    return FtOk;
}

// Takes m_mutex because FtClose and FtOpenBySerial change m_released from other threads.
bool LibFtdiDriver::IsReleased(const FtdiDeviceScan::Candidate& candidate) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_released.count({candidate.busNumber, candidate.address}) != 0;
}

void LibFtdiDriver::ForgetReleasedExceptIn(const FtdiDeviceScan& scan)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each released position is checked against every candidate of the scan.
    for (auto it = m_released.begin(); it != m_released.end();) {
        const bool fPresent = std::any_of(scan.Candidates().begin(), scan.Candidates().end(),
                                          [&](const FtdiDeviceScan::Candidate& candidate) {
                                              return candidate.busNumber == it->first
                                                  && candidate.address == it->second;
                                          });
        // erase returns the following element, so the loop advances the same way whether or not an
        // entry was removed.
        it = fPresent ? std::next(it) : m_released.erase(it);
    }
}

// Returns a shared copy, so a device closed by another thread stays alive until the caller's call
// on it returns.
std::shared_ptr<LibFtdiDevice> LibFtdiDriver::Find(FtHandle handle) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_devices.find(handle);
    return it == m_devices.end() ? nullptr : it->second;
}

std::shared_ptr<LibFtdiDevice> LibFtdiDriver::FindAt(uint8_t busNumber, uint8_t address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return FindAtLocked(busNumber, address);
}

// A linear search over the open devices, comparing each one's bus position.
std::shared_ptr<LibFtdiDevice> LibFtdiDriver::FindAtLocked(uint8_t busNumber, uint8_t address) const
{
    for (const auto& entry : m_devices) {
        if (entry.second->IsAt(busNumber, address))
            return entry.second;
    }
    return nullptr;
}

// Scan runs before m_mutex is taken here, because Scan locks m_mutex itself through FindAt and
// IsReleased, and that mutex is not recursive.
FtStatus LibFtdiDriver::FtCountDevices(uint32_t* pCount)
{
    if (!pCount)
        return FtInvalidParameter;
    *pCount = 0;
    DeviceListing listing;
    const FtStatus status = Scan(&listing);
    if (status != FtOk)
        return status;
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_listing is replaced only on success; a failed scan keeps the previous listing and flag.
    m_listing = std::move(listing);
    // No call here clears this flag, so every later FtGetDeviceList fills from the most recent
    // count.
    m_fListed = true;
    *pCount = m_listing.Count();
    return FtOk;
}

// On entry *pCount is the room in pNodes, on return the number of nodes written; a null pNodes is
// accepted only with room 0.
FtStatus LibFtdiDriver::FtGetDeviceList(FtDeviceListNode* pNodes, uint32_t* pCount)
{
    if (!pCount || (!pNodes && *pCount > 0))
        return FtInvalidParameter;
    const uint32_t room = *pCount;
    *pCount = 0;

    bool fListed = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        fListed = m_fListed;
    }
    // Without an earlier count one is taken here, so the list always has a listing to fill from.
    if (!fListed) {
        uint32_t count = 0;
        const FtStatus status = FtCountDevices(&count);
        if (status != FtOk)
            return status;
    }

    // The lock is held through Fill because the lookup reads m_devices without locking; each node
    // gets the handle of the device open at its position, or null.
    std::lock_guard<std::mutex> lock(m_mutex);
    *pCount = m_listing.Fill(pNodes, room, [this](uint8_t busNumber, uint8_t address) -> FtHandle {
        return FindAtLocked(busNumber, address).get();
    });
    return FtOk;
}

FtStatus LibFtdiDriver::FtOpenBySerial(const char* szSerialNumber, uint32_t flags, FtHandle* pHandle)
{
    if (!szSerialNumber || !pHandle)
        return FtInvalidParameter;
    *pHandle = nullptr;
    // Only exactly this flag is accepted; any other value or combination is rejected.
    if (flags != FtOpenBySerialNumber)
        return FtInvalidParameter;

    // One open at a time, so the check for an open device and the insertion agree.
    std::unique_lock<std::mutex> openLock(m_openMutex);
    // A fresh context per open, because the device keeps it for its lifetime once it is moved into
    // LibFtdiDevice below.
    std::unique_ptr<FtdiContext> pContext = FtdiContext::Create();
    // Without USB no device can match, which is reported as not found.
    if (!pContext)
        return FtDeviceNotFound;

    std::shared_ptr<LibFtdiDevice> pDevice;
    {
        const FtdiDeviceScan scan(pContext->Get());
        if (scan.Status() != FtOk)
            return scan.Status();
        for (const FtdiDeviceScan::Candidate& candidate : scan.Candidates()) {
            // A position already open here is never opened again; a match on its stored serial
            // reports not opened rather than not found.
            if (const std::shared_ptr<LibFtdiDevice> pOpen = FindAt(candidate.busNumber, candidate.address)) {
                if (std::strcmp(pOpen->Node().serialNumber, szSerialNumber) == 0)
                    return FtDeviceNotOpened;
                continue;
            }
            FtDeviceListNode node;
            // Compared as listed, so a serial number cut to fit the record still opens.
            if (!scan.ReadStrings(candidate, &node) || std::strcmp(node.serialNumber, szSerialNumber) != 0)
                continue;
            // Opening would take the port from whoever holds it. The walk
            // over every process takes a while, so other opens go on
            // meanwhile; one that takes this device makes the open below fail
            // as busy.
            openLock.unlock();
            const bool fHeld = m_ttyHolders.HeldOpen({candidate.sysfsName}).front();
            openLock.lock();
            if (fHeld)
                return FtDeviceNotOpened;
            // Busy (-5) and no access (-4, -8) alike leave the device unopened.
            if (ftdi_usb_open_dev(pContext->Get(), candidate.pDevice) < 0)
                return FtDeviceNotOpened;
            // libusb_bulk_transfer is passed in as the device's transfer function.
            pDevice = std::make_shared<LibFtdiDevice>(std::move(pContext), node, candidate.busNumber,
                                                      candidate.address, libusb_bulk_transfer);
            // The first candidate with a matching serial is used; later ones with the same serial
            // are not tried.
            break;
        }
    }
    if (!pDevice)
        return FtDeviceNotFound;

    std::lock_guard<std::mutex> lock(m_mutex);
    // m_openMutex is still held here, so no other open can insert a device between the scan above
    // and this insertion.
    m_devices.emplace(pDevice.get(), pDevice);
    // An open position is no longer released; FtClose adds it back when the device closes.
    m_released.erase(pDevice->Position());
    *pHandle = pDevice.get();
    return FtOk;
}

// Each forwarding call here and below resolves the handle through Find and calls the device
// without m_mutex held; an unknown or closed handle yields FtInvalidHandle.
FtStatus LibFtdiDriver::FtSetTransferSizes(FtHandle handle, uint32_t receiveSize, uint32_t transmitSize)
{
    const std::shared_ptr<LibFtdiDevice> pDevice = Find(handle);
    return pDevice ? pDevice->SetTransferSizes(receiveSize, transmitSize) : FtInvalidHandle;
}

FtStatus LibFtdiDriver::FtSetTimeouts(FtHandle handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs)
{
    const std::shared_ptr<LibFtdiDevice> pDevice = Find(handle);
    return pDevice ? pDevice->SetTimeouts(readTimeoutMs, writeTimeoutMs) : FtInvalidHandle;
}

FtStatus LibFtdiDriver::FtSetLatency(FtHandle handle, uint8_t latencyMs)
{
    const std::shared_ptr<LibFtdiDevice> pDevice = Find(handle);
    return pDevice ? pDevice->SetLatency(latencyMs) : FtInvalidHandle;
}

FtStatus LibFtdiDriver::FtSetFlowControl(FtHandle handle, uint16_t flowControl, uint8_t xon, uint8_t xoff)
{
    const std::shared_ptr<LibFtdiDevice> pDevice = Find(handle);
    return pDevice ? pDevice->SetFlowControl(flowControl, xon, xoff) : FtInvalidHandle;
}

FtStatus LibFtdiDriver::FtSetBaudRate(FtHandle handle, uint32_t baudRate)
{
    const std::shared_ptr<LibFtdiDevice> pDevice = Find(handle);
    return pDevice ? pDevice->SetBaudRate(baudRate) : FtInvalidHandle;
}

FtStatus LibFtdiDriver::FtSetLineFormat(FtHandle handle, uint8_t wordLength, uint8_t stopBits, uint8_t parity)
{
    const std::shared_ptr<LibFtdiDevice> pDevice = Find(handle);
    return pDevice ? pDevice->SetLineFormat(wordLength, stopBits, parity) : FtInvalidHandle;
}

FtStatus LibFtdiDriver::FtGetComPort(FtHandle handle, int32_t* pPortNumber)
{
    // The handle is checked before the pointer, so a bad handle reports FtInvalidHandle even when
    // pPortNumber is null.
    if (!Find(handle))
        return FtInvalidHandle;
    if (!pPortNumber)
        return FtInvalidParameter;
    // A libusb device has no virtual COM port.
    *pPortNumber = -1;
    return FtOk;
}

FtStatus LibFtdiDriver::FtRead(FtHandle handle, void* buffer, uint32_t length, uint32_t* pBytesRead)
{
    const std::shared_ptr<LibFtdiDevice> pDevice = Find(handle);
    if (!pDevice)
        return FtInvalidHandle;
    if (!pBytesRead || (!buffer && length > 0))
        return FtInvalidParameter;
    size_t bytesRead = 0;
    // The count is copied back whatever status the device returns.
    const FtStatus status = pDevice->Read(static_cast<uint8_t*>(buffer), length, &bytesRead);
    *pBytesRead = static_cast<uint32_t>(bytesRead);
    return status;
}

FtStatus LibFtdiDriver::FtWrite(FtHandle handle, const void* buffer, uint32_t length, uint32_t* pBytesWritten)
{
    const std::shared_ptr<LibFtdiDevice> pDevice = Find(handle);
    if (!pDevice)
        return FtInvalidHandle;
    if (!pBytesWritten || (!buffer && length > 0))
        return FtInvalidParameter;
    size_t bytesWritten = 0;
    const FtStatus status = pDevice->Write(static_cast<const uint8_t*>(buffer), length, &bytesWritten);
    *pBytesWritten = static_cast<uint32_t>(bytesWritten);
    return status;
}

FtStatus LibFtdiDriver::FtPurge(FtHandle handle, uint32_t mask)
{
    const std::shared_ptr<LibFtdiDevice> pDevice = Find(handle);
    return pDevice ? pDevice->Purge(mask) : FtInvalidHandle;
}

// The device leaves m_devices before Close runs, so calls with this handle fail with
// FtInvalidHandle while Close is still waiting.
FtStatus LibFtdiDriver::FtClose(FtHandle handle)
{
    std::shared_ptr<LibFtdiDevice> pDevice;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_devices.find(handle);
        if (it == m_devices.end())
            return FtInvalidHandle;
        pDevice = it->second;
        m_devices.erase(it);
        // Marked released so listings skip the holder check for this bridge until it leaves the
        // bus.
        m_released.insert(pDevice->Position());
    }
    // Waits for a transfer still running; the context goes with the last holder.
    return pDevice->Close();
}

} // namespace ORV
