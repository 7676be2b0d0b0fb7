#pragma once

#include "Exception.h"

namespace ORV {

// Errors of the device model and the gateway protocol.
class DeviceException : public Exception
{
public:
    explicit DeviceException(std::string message)
        : Exception(message)
    {
    }
};

} // namespace ORV
