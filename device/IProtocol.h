#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace ORV {

// A byte transport to one device.
class IProtocol
{
public:
    virtual ~IProtocol() = default;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual size_t Write(const void* buffer, size_t length) = 0;
    virtual size_t Read(void* buffer, size_t length) = 0;
    virtual void Purge() = 0;
    virtual bool IsOpen() = 0;
    virtual std::string GetId() = 0;
    // Exclusive use of the device until the last copy of the holder goes away.
    virtual std::shared_ptr<std::scoped_lock<std::recursive_mutex>> Lock() = 0;
};

} // namespace ORV
