#pragma once

#include "IDevice.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ORV {

// The process-wide table of attached devices, uid to device. Its lock is
// short: it is never held across device I/O, and references that leave the
// table are handed back so that their teardown runs outside it.
class DeviceRegistry
{
public:
    using Entry = std::pair<std::string, std::shared_ptr<IDevice>>;

    static DeviceRegistry& Instance();

    std::shared_ptr<IDevice> Find(const std::string& uid) const;
    std::vector<Entry> Entries() const;
    // Keeps an existing entry; false when the uid was already registered.
    bool Insert(const std::string& uid, const std::shared_ptr<IDevice>& device);
    std::shared_ptr<IDevice> Erase(const std::string& uid);

    template <typename Visit>
    void ForEach(Visit visit) const
    {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        for (const auto& [uid, device] : m_devices) {
            visit(uid, device);
        }
    }

private:
    DeviceRegistry();
    ~DeviceRegistry() = default;

    mutable std::shared_mutex m_mutex;
    std::unordered_map<std::string, std::shared_ptr<IDevice>> m_devices;
};

// Held by a discovery run from its first step to its last.
std::mutex& ScanMutex();

} // namespace ORV
