/*
 * Drives one FTDI device through the process-wide driver from GetFtdiDriver, keeping its identity
 * and state in a shared Info_t. Construction opens the device and destruction closes it. Each read
 * and write checks the stop condition first and then that the device is open. Each driver failure
 * goes through NoteFailure, which counts it and marks the device gone on FtDeviceNotFound. The
 * baud rate is cached in Info_t, so SetBaudRate skips the driver when the rate is already set.
 * ListDevices builds Info_t records from the driver's listing, keyed in the same form GetId
 * returns.
 */
#include "UsbProtocol.h"

#include "Helpers.h"
#include "Log.h"
#include "ProtocolException.h"

#include <cstring>
#include <vector>

namespace ORV {

namespace {

const std::string MsgListFailed = "Failed to list USB devices";
const std::string MsgDeviceListFailed = "Failed to get information from the connected devices";
const std::string MsgOpenFailed = "Failed to open USB device - serial number ";
const std::string MsgCloseFailed = "Failed to close USB device - serial number ";
const std::string MsgNotOpened = "USB device is not opened - serial number ";
const std::string MsgWriteFailed = "Failed to write to USB device - serial number ";
const std::string MsgReadFailed = "Failed to read from USB device - serial number ";
const std::string MsgPurgeFailed = "Failed to purge USB device - serial number ";
const std::string MsgBaudRateFailed = "Failed to set USB device baud rate - serial number ";
const std::string MsgAlreadyOpened = "The device is already opened";
const std::string KeySeparator = "::";

constexpr uint32_t TransferSize = 4096;
constexpr uint32_t ListingBaudRate = 115200;
// Cached when the open's setting of the rate failed: the driver refuses a
// rate of 0, so no switch is ever spared by it.
constexpr uint32_t NoAcceptedRate = 0;
constexpr uint32_t TimeoutMs = 25;
constexpr uint8_t LatencyMs = 16;

// A fixed-size text field of a listing record, up to its first NUL byte.
std::string FieldText(const char* field, size_t size)
{
    // A field with no NUL is taken whole, all size bytes.
    const void* end = std::memchr(field, '\0', size);
    return std::string(field, end ? static_cast<const char*>(end) - field : size);
}

} // namespace

UsbProtocol::UsbProtocol(std::shared_ptr<Info_t> info)
    : m_info(std::move(info))
{
    // A constructor that returns leaves the device open, or leaves an Info_t that was already
    // marked open as it was; any failed open throws.
    Open();
}

UsbProtocol::~UsbProtocol()
{
    try {
        Close();
    } catch (const Exception&) {
        // Already in the log; a destructor has no one to tell.
    }
}

std::shared_ptr<FtdiDriver> UsbProtocol::Driver() const
{
    // A missing driver is reported as a failed open of this device.
    auto driver = GetFtdiDriver();
    if (!driver) {
        throw ProtocolException(BuildMessage(MsgOpenFailed, m_info->serialNumber));
    }
    return driver;
}

UsbProtocol::DeviceInfoMap UsbProtocol::ListDevices()
{
    const auto driver = GetFtdiDriver();
    uint32_t count = 0;
    if (!driver || driver->FtCountDevices(&count) != FtOk) {
        throw ProtocolException(MsgListFailed);
    }
    // Listing takes two calls, count then fill, and the driver may report a different number the
    // second time. Only the smaller of the two is read.
    std::vector<FtDeviceListNode> nodes(count);
    uint32_t filled = count;
    if (driver->FtGetDeviceList(nodes.data(), &filled) != FtOk) {
        throw ProtocolException(MsgDeviceListFailed);
    }
    DeviceInfoMap devices;
    for (uint32_t i = 0; i < std::min(filled, count); ++i) {
        const FtDeviceListNode& node = nodes[i];
        auto info = std::make_shared<Info_t>();
        info->opened = (node.flags & FtFlagOpened) != 0;
        info->deviceHandle = node.handle;
        // An entry marked open but with no handle is left out of the map.
        if (info->opened && info->deviceHandle == nullptr) {
            continue;
        }
        info->description = FieldText(node.description, sizeof(node.description));
        info->serialNumber = FieldText(node.serialNumber, sizeof(node.serialNumber));
        // Each listed device starts with this rate in its cache, the rate Open will set first.
        info->baudRate = ListingBaudRate;
        info->comPortNumber = -1;
        // emplace keeps the first of two devices with the same description and serial number.
        devices.emplace(BuildMessage(info->description, KeySeparator, info->serialNumber), info);
    }
    return devices;
}

void UsbProtocol::Open()
{
    // The opened flag lives in the shared Info_t, so a second transport built on an Info_t that is
    // already open only logs a warning.
    if (m_info->opened) {
        LogWarning(MsgAlreadyOpened);
        return;
    }
    const auto driver = Driver();
    FtHandle handle = nullptr;
    if (driver->FtOpenBySerial(m_info->serialNumber.c_str(), FtOpenBySerialNumber, &handle) != FtOk) {
        throw ProtocolException(BuildMessage(MsgOpenFailed, m_info->serialNumber));
    }
    m_handle = handle;
    // A fresh handle clears the gone mark left by an earlier one.
    m_fDeviceGone = false;
    // These change timing only, not what reaches the device.
    driver->FtSetTransferSizes(m_handle, TransferSize, TransferSize);
    driver->FtSetTimeouts(m_handle, TimeoutMs, TimeoutMs);
    driver->FtSetLatency(m_handle, LatencyMs);
    // Without these the device hears garbage: a failure is a failed transfer,
    // so whoever reads through this open may try again on a fresh one.
    NoteSettingResult(driver->FtSetFlowControl(m_handle, 0, 0, 0));
    // A cached 0 means the last open's rate was refused, so this open tries the listing rate. If
    // that is refused too, the cache stays 0, and a later SetBaudRate(115200) still reaches the
    // driver.
    const uint32_t rate = m_info->baudRate != NoAcceptedRate ? m_info->baudRate : ListingBaudRate;
    const FtStatus rateStatus = driver->FtSetBaudRate(m_handle, rate);
    NoteSettingResult(rateStatus);
    // The cache holds only a rate the driver took, so the next switch to a
    // refused one is sent.
    m_info->baudRate = rateStatus == FtOk ? rate : NoAcceptedRate;
    NoteSettingResult(driver->FtSetLineFormat(m_handle, 8, 0, 0));
    // Only a failed port lookup aborts the open, and the handle is closed first so it is not left
    // open.
    if (driver->FtGetComPort(m_handle, &m_info->comPortNumber) != FtOk) {
        driver->FtClose(m_handle);
        m_handle = nullptr;
        throw ProtocolException(BuildMessage(MsgOpenFailed, m_info->serialNumber));
    }
    m_info->opened = true;
    m_info->deviceHandle = m_handle;
}

void UsbProtocol::Close()
{
    if (!m_info->opened) {
        return;
    }
    // With no handle here, as when another transport opened this Info_t, only the shared state is
    // cleared.
    if (m_handle != nullptr) {
        const auto driver = GetFtdiDriver();
        if (!driver || driver->FtClose(m_handle) != FtOk) {
            // On a failed close the state stays open, so Close can be called again.
            throw ProtocolException(BuildMessage(MsgCloseFailed, m_info->serialNumber));
        }
    }
    m_info->opened = false;
    m_info->deviceHandle = nullptr;
    m_handle = nullptr;
}

void UsbProtocol::EnsureOpened() const
{
    if (!m_info->opened) {
        throw ProtocolException(BuildMessage(MsgNotOpened, m_info->serialNumber));
    }
}

void UsbProtocol::StopWhen(std::function<bool()> stop)
{
    m_stop = std::move(stop);
}

void UsbProtocol::EnsureNotStopped() const
{
    if (m_stop && m_stop()) {
        throw Stopped();
    }
}

size_t UsbProtocol::Write(const void* buffer, size_t length)
{
    EnsureNotStopped();
    EnsureOpened();
    const auto driver = GetFtdiDriver();
    const auto request = static_cast<uint32_t>(length);
    uint32_t written = 0;
    const FtStatus status = driver ? driver->FtWrite(m_handle, buffer, request, &written) : FtOtherError;
    if (status == FtOk) {
        // Success may write fewer bytes than asked; the caller compares the count.
        return written;
    }
    NoteFailure(status);
    const char* bytes = static_cast<const char*>(buffer);
    LogDebug(BuildMessage("Status: ", static_cast<unsigned long>(status)));
    LogDebug(BuildMessage("Data size: ", static_cast<unsigned long>(length)));
    LogDebug(BuildMessage("Data written: ", static_cast<unsigned long>(written)));
    // The data is logged only up to its first NUL byte.
    LogDebug(BuildMessage("Data: ", bytes ? FieldText(bytes, length) : std::string()));
    throw ProtocolException(BuildMessage(MsgWriteFailed, m_info->serialNumber));
}

size_t UsbProtocol::Read(void* buffer, size_t length)
{
    EnsureNotStopped();
    EnsureOpened();
    const auto driver = GetFtdiDriver();
    uint32_t got = 0;
    const FtStatus status =
        driver ? driver->FtRead(m_handle, buffer, static_cast<uint32_t>(length), &got) : FtOtherError;
    if (status != FtOk) {
        NoteFailure(status);
        throw ProtocolException(BuildMessage(MsgReadFailed, m_info->serialNumber));
    }
    // A successful read may return fewer bytes than asked, even none, once the read time-out set
    // in Open passes.
    return got;
}

void UsbProtocol::Purge()
{
    // Unlike Read and Write, Purge does not check the stop condition.
    EnsureOpened();
    const auto driver = GetFtdiDriver();
    const FtStatus status = driver ? driver->FtPurge(m_handle, FtPurgeRx | FtPurgeTx) : FtOtherError;
    if (status != FtOk) {
        NoteFailure(status);
        throw ProtocolException(BuildMessage(MsgPurgeFailed, m_info->serialNumber));
    }
}

bool UsbProtocol::IsOpen()
{
    return m_info->opened;
}

std::string UsbProtocol::GetId()
{
    return BuildMessage(m_info->description, KeySeparator, m_info->serialNumber);
}

std::shared_ptr<std::scoped_lock<std::recursive_mutex>> UsbProtocol::Lock()
{
    // The lock is held until the last copy of the returned pointer is released. Being recursive,
    // it can be taken again by the thread that holds it.
    return std::make_shared<std::scoped_lock<std::recursive_mutex>>(m_mutex);
}

void UsbProtocol::SetBaudRate(uint32_t rate)
{
    // Only the cache is compared; there is no check that the device is open.
    if (rate == m_info->baudRate) {
        return;
    }
    const auto driver = GetFtdiDriver();
    const FtStatus status = driver ? driver->FtSetBaudRate(m_handle, rate) : FtOtherError;
    if (status != FtOk) {
        NoteFailure(status);
        throw ProtocolException(BuildMessage(MsgBaudRateFailed, m_info->serialNumber));
    }
    // The cache changes only after the driver accepts the rate, so a failed change is tried again
    // on the next call.
    m_info->baudRate = rate;
}

void UsbProtocol::NoteSettingResult(FtStatus status)
{
    if (status != FtOk) {
        NoteFailure(status);
    }
}

void UsbProtocol::NoteFailure(FtStatus status)
{
    ++m_failedTransfers;
    if (status == FtDeviceNotFound) {
        m_fDeviceGone = true;
    }
}

bool UsbProtocol::IsDeviceGone() const
{
    return m_fDeviceGone;
}

uint64_t UsbProtocol::FailedTransfers() const
{
    return m_failedTransfers;
}

std::unique_lock<std::recursive_mutex> UsbProtocol::TryLock()
{
    // Check owns_lock() on the result. A thread that already holds the lock gets it again, since
    // the mutex is recursive.
    return std::unique_lock<std::recursive_mutex>(m_mutex, std::try_to_lock);
}

std::string UsbProtocol::GetSerialNumber() const
{
    return m_info->serialNumber;
}

std::string UsbProtocol::GetDescription() const
{
    return m_info->description;
}

int32_t UsbProtocol::GetPortNumber() const
{
    return m_info->comPortNumber;
}

} // namespace ORV
