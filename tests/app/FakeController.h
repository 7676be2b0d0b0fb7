#pragma once

#include <IDeviceController.h>
#include <ProtocolException.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace ORV::TestSupport {

// A discovery whose runs report what the test queued, optionally held until released.
class FakeController : public IDeviceController
{
public:
    void Refresh() override {}

    void Scan(std::vector<std::string>& added, std::vector<std::string>& removed,
              std::vector<std::string>& refreshed) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The scan is counted and announced before any hold, so WaitForScans also returns for a
        // scan that is still parked.
        ++m_scans;
        m_changed.notify_all();
        // The scan stays parked while held, unless Abandon is called; Abandon wins even if the
        // hold is still on.
        m_changed.wait(lock, [this] { return !m_fHold || m_fAbandoned; });
        if (m_fAbandoned) {
            // An abandoned scan leaves the output lists untouched and keeps the queued lists as
            // they are.
            return;
        }
        if (m_fFail) {
            // The failure comes after the count and before the hand-over, so the queued changes
            // stay queued for the next successful scan.
            throw ProtocolException("Failed to list USB devices");
        }
        added.insert(added.end(), m_added.begin(), m_added.end());
        removed.insert(removed.end(), m_removed.begin(), m_removed.end());
        refreshed.insert(refreshed.end(), m_refreshed.begin(), m_refreshed.end());
        // Clearing here means each queued change is reported by exactly one scan.
        m_added.clear();
        m_removed.clear();
        m_refreshed.clear();
    }

    std::shared_ptr<IDevice> GetDevice(const std::string& uid) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto device = m_devices.find(uid);
        // An unregistered uid gives nullptr rather than throwing.
        return device != m_devices.end() ? device->second : nullptr;
    }

    std::vector<std::string> GetDeviceUids() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Each call counts, even when no devices are registered.
        ++m_listings;
        std::vector<std::string> uids;
        // The std::map keeps the uids in sorted order, whatever order they were plugged in.
        for (const auto& [uid, device] : m_devices) {
            uids.push_back(uid);
        }
        return uids;
    }

    void Abandon() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fAbandoned = true;
        m_changed.notify_all();
    }

    bool IsAbandoned()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fAbandoned;
    }

    // The device is registered now and reported as added by the next run.
    void Plug(const std::string& uid, std::shared_ptr<IDevice> device)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_devices[uid] = std::move(device);
        // Plugging a uid that is already registered replaces its device and queues it as added a
        // second time.
        m_added.push_back(uid);
    }

    // The next run reports these lists, whatever is registered.
    void Report(std::vector<std::string> removed, std::vector<std::string> added,
                std::vector<std::string> refreshed = {})
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // These assignments replace whatever Plug and Unplug had queued instead of adding to it.
        m_removed = std::move(removed);
        m_added = std::move(added);
        m_refreshed = std::move(refreshed);
    }

    void Unplug(const std::string& uid)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Erasing an unknown uid does nothing, but the uid is still queued as removed.
        m_devices.erase(uid);
        m_removed.push_back(uid);
    }

    void Hold(bool fHold)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fHold = fHold;
        // Notifying lets a parked Scan recheck its wait condition once the hold is lifted.
        m_changed.notify_all();
    }

    void Fail(bool fFail)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // No notify is needed: a parked scan reads this flag only after its hold is lifted, so
        // failing while held still affects that scan.
        m_fFail = fFail;
    }

    int Scans()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_scans;
    }

    // How often the uids were listed: once per rebuild of the rows.
    int Listings()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_listings;
    }

    bool WaitForScans(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // This gives false if the count is not reached within 10 seconds, so a test fails instead
        // of hanging.
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_scans >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, std::shared_ptr<IDevice>> m_devices;
    std::vector<std::string> m_added;
    std::vector<std::string> m_removed;
    std::vector<std::string> m_refreshed;
    bool m_fHold = false;
    bool m_fFail = false;
    bool m_fAbandoned = false;
    int m_scans = 0;
    int m_listings = 0;
};

} // namespace ORV::TestSupport
