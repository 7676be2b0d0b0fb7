#pragma once

#include "Exception.h"

namespace ORV {

// Errors of the FTDI transport.
class ProtocolException : public Exception
{
public:
    explicit ProtocolException(std::string message)
        : Exception(message)
    {
    }
};

} // namespace ORV
