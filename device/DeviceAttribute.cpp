/*
 * Holds one variant value behind a mutex, with a UUID fixed at construction; MakeAttribute pairs a
 * key with a new shared attribute, ready to go into an AttributeMap.
 */
#include "DeviceAttribute.h"

#include "Helpers.h"

namespace ORV {

DeviceAttribute::DeviceAttribute(Value value)
    : m_uuid(NewUuid())
    , m_value(std::move(value))
{
}

void DeviceAttribute::Set(Value value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_value = std::move(value);
}

DeviceAttribute::Value DeviceAttribute::Get() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy taken under the lock, so the caller keeps a whole value even if another
    // thread calls Set right after.
    return m_value;
}

bool DeviceAttribute::HoldsString() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::holds_alternative<std::string>(m_value);
}

std::string DeviceAttribute::GetUuid() const
{
    return m_uuid;
}

std::pair<std::string, std::shared_ptr<DeviceAttribute>> MakeAttribute(const std::string& key,
                                                                       DeviceAttribute::Value value)
{
    return {key, std::make_shared<DeviceAttribute>(std::move(value))};
}

} // namespace ORV
