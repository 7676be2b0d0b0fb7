#pragma once

#include "IDevice.h"

#include <memory>
#include <string>
#include <vector>

namespace ORV {

// Finds the attached devices and keeps them registered by uid.
class IDeviceController
{
public:
    virtual ~IDeviceController() = default;
    virtual void Refresh() = 0;
    // Appends the uids of the gateways that the run registered and dropped,
    // and of those it kept whose state it read again.
    virtual void Scan(std::vector<std::string>& added, std::vector<std::string>& removed,
                      std::vector<std::string>& refreshed) = 0;
    virtual std::shared_ptr<IDevice> GetDevice(const std::string& uid) = 0;
    virtual std::vector<std::string> GetDeviceUids() = 0;
    // For good: a run in progress stops at its next step and releases what it
    // opened, and later runs change nothing. Called from any thread.
    virtual void Abandon() = 0;
};

} // namespace ORV
