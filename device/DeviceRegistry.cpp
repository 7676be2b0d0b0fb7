#include "DeviceRegistry.h"

#include "Log.h"

#include <FtdiDriver.h>

namespace ORV {

namespace {
// The registry exists before main and, being made after the log, goes
// before it at exit, so devices closed then can still log.
const bool RegistryMadeAtStartUp = (DeviceRegistry::Instance(), true);
} // namespace

DeviceRegistry::DeviceRegistry()
{
    // Devices released at exit close their transports and may log, so the
    // driver and the log must outlive the registry.
    LogStream();
    GetFtdiDriver();
}

DeviceRegistry& DeviceRegistry::Instance()
{
    static DeviceRegistry registry;
    return registry;
}

std::shared_ptr<IDevice> DeviceRegistry::Find(const std::string& uid) const
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    const auto entry = m_devices.find(uid);
    return entry != m_devices.end() ? entry->second : nullptr;
}

std::vector<DeviceRegistry::Entry> DeviceRegistry::Entries() const
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    return {m_devices.begin(), m_devices.end()};
}

bool DeviceRegistry::Insert(const std::string& uid, const std::shared_ptr<IDevice>& device)
{
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    return m_devices.emplace(uid, device).second;
}

std::shared_ptr<IDevice> DeviceRegistry::Erase(const std::string& uid)
{
    std::shared_ptr<IDevice> device;
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    const auto entry = m_devices.find(uid);
    if (entry != m_devices.end()) {
        device = std::move(entry->second);
        m_devices.erase(entry);
    }
    return device;
}

std::mutex& ScanMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace ORV
