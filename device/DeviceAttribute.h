#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

namespace ORV {

// One named value a device publishes. Shared by the device's map and every
// copy of it; the value is read and written from several threads.
class DeviceAttribute
{
public:
    using Value = std::variant<std::monostate, std::string, int32_t, uint32_t, float>;

    explicit DeviceAttribute(Value value);

    void Set(Value value);
    Value Get() const;
    bool HoldsString() const;
    std::string GetUuid() const;

private:
    const std::string m_uuid;
    mutable std::mutex m_mutex;
    Value m_value;
};

using AttributeMap = std::unordered_map<std::string, std::shared_ptr<DeviceAttribute>>;

std::pair<std::string, std::shared_ptr<DeviceAttribute>> MakeAttribute(const std::string& key,
                                                                       DeviceAttribute::Value value);

} // namespace ORV
