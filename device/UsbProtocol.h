#pragma once

#include "IProtocol.h"

#include <FtdiDriver.h>

#include <cstdint>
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
        uint32_t baudRate = 115200;
        bool opened = false;
        FtHandle deviceHandle = nullptr;
    };

    // Keyed by description + "::" + serial number.
    using DeviceInfoMap = std::unordered_map<std::string, std::shared_ptr<Info_t>>;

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

    void SetBaudRate(uint32_t rate);
    std::string GetSerialNumber() const;
    std::string GetDescription() const;
    int32_t GetPortNumber() const;

    static DeviceInfoMap ListDevices();

private:
    void EnsureOpened() const;
    std::shared_ptr<FtdiDriver> Driver() const;

    FtHandle m_handle = nullptr;
    std::shared_ptr<Info_t> m_info;
    std::recursive_mutex m_mutex;
};

} // namespace ORV
