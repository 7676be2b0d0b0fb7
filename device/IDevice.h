#pragma once

#include "DeviceAttribute.h"
#include "IProtocol.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <unordered_map>

namespace ORV {

// Target name to the firmware stream flashed into that target.
using UpdateTargets = std::unordered_map<std::string, std::shared_ptr<std::istream>>;

// One attached device as the rest of the system sees it.
class IDevice
{
public:
    virtual ~IDevice() = default;
    virtual bool IsUpdateable() = 0;
    virtual std::string GetUid() = 0;
    virtual std::string GetFamily() = 0;
    virtual std::shared_ptr<IProtocol> GetProtocol() = 0;
    virtual AttributeMap GetProperties() = 0;
    virtual AttributeMap GetConfig() = 0;
    virtual void SetConfig(const AttributeMap& config) = 0;
    virtual AttributeMap GetStatus() = 0;
    virtual void UpdateFirmware(UpdateTargets targets) = 0;
    virtual size_t Write(const void* buffer, size_t length, uint32_t timeoutMs) = 0;
    virtual size_t Read(void* buffer, size_t length, uint32_t timeoutMs) = 0;
    virtual void RefreshProperties() = 0;
    virtual void RefreshConfig() = 0;
    virtual void RefreshStatus() = 0;
};

} // namespace ORV
