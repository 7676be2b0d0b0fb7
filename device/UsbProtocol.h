#pragma once

#include "IProtocol.h"

#include <FtdiDriver.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ORV {

// One FTDI device, reached through the process-wide FTDI driver.
class UsbProtocol : public IProtocol
{
public:
    struct Info_t
    {
        std::string serialNumber;
        std::string description;
        int32_t comPortNumber = -1;
        // The rate the driver last took; 0 when it refused the open's.
        uint32_t baudRate = 115200;
        bool opened = false;
        FtHandle deviceHandle = nullptr;
    };

    // Keyed by description + "::" + serial number.
    using DeviceInfoMap = std::unordered_map<std::string, std::shared_ptr<Info_t>>;

    // Raised by reads and writes once the stop condition holds. It is no
    // device fault, so it is not an Exception and writes nothing to the log;
    // only whoever set the condition catches it.
    struct Stopped
    {
    };

    explicit UsbProtocol(std::shared_ptr<Info_t> info);
    ~UsbProtocol() override;

    UsbProtocol(const UsbProtocol&) = delete;
    UsbProtocol& operator=(const UsbProtocol&) = delete;

    void Open() override;
    void Close() override;
    size_t Write(const void* buffer, size_t length) override;
    size_t Read(void* buffer, size_t length) override;
    void Purge() override;
    bool IsOpen() override;
    std::string GetId() override;
    std::shared_ptr<std::scoped_lock<std::recursive_mutex>> Lock() override;

    // Checked before every read and write; an empty condition never stops.
    // Set and cleared by the thread that drives the transport.
    void StopWhen(std::function<bool()> stop);
    void SetBaudRate(uint32_t rate);
    // Whether the driver said, on a line setting of the last open or a read,
    // write, purge or baud-rate change since, that the device itself is
    // gone: its handle stays dead, even when the same bridge is back. Any
    // other failure may pass. Read from any thread.
    bool IsDeviceGone() const;
    // How many line settings of the opens, reads, writes, purges and
    // baud-rate changes the driver failed on this transport, for whatever
    // reason; it only grows. Read from any thread.
    uint64_t FailedTransfers() const;
    // The transport's lock when no one holds it, else an unlocked one: for
    // work that may wait for a run that already has the device.
    std::unique_lock<std::recursive_mutex> TryLock();
    std::string GetSerialNumber() const;
    std::string GetDescription() const;
    int32_t GetPortNumber() const;

    static DeviceInfoMap ListDevices();

private:
    void EnsureOpened() const;
    void EnsureNotStopped() const;
    void NoteFailure(FtStatus status);
    void NoteSettingResult(FtStatus status);
    std::shared_ptr<FtdiDriver> Driver() const;

    FtHandle m_handle = nullptr;
    std::shared_ptr<Info_t> m_info;
    std::recursive_mutex m_mutex;
    std::function<bool()> m_stop;
    std::atomic<bool> m_fDeviceGone{false};
    std::atomic<uint64_t> m_failedTransfers{0};
};

} // namespace ORV
