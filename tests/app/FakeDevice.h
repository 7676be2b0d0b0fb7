/*
 * A GenericDevice over a ScriptedProtocol, given gateway-like properties, status and config.
 * UpdateFirmware reads each target's stream whole and records its bytes and the address its buffer
 * reads from. It then announces the update and can park until Hold(false), and it throws
 * afterwards if Fail is set. One mutex and condition variable are shared by the update and the
 * test's waits.
 */
#pragma once

#include <GenericDevice.h>

#include "ScriptedProtocol.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

namespace ORV::TestSupport {

// The first byte a stream buffer reads from; the standard keeps it protected.
struct BufferStart : std::streambuf
{
    // Naming eback through the derived class gives a member pointer that can be applied to any
    // streambuf. For a buffer over memory the result is the address of the caller's bytes, so a
    // test can tell whether they were copied.
    static const char* Of(std::streambuf* pBuffer) { return (pBuffer->*(&BufferStart::eback))(); }
};

// A gateway-like device that records what an update hands it; an update can
// be held until the test lets it end.
class FakeDevice : public GenericDevice
{
public:
    explicit FakeDevice(const std::string& serial)
        : GenericDevice(std::make_shared<ScriptedProtocol>())
    {
        m_properties.at(UidKey)->Set(serial);
        m_properties.at(FamilyKey)->Set(std::string("VESK Gateway"));
        m_properties.insert(MakeAttribute("serial_number", serial));
        m_properties.insert(MakeAttribute("firmware_version", std::string("1.9")));
        m_status.insert(MakeAttribute("update_progress", int32_t(0)));
        // This status attribute holds std::monostate, so it carries no value at all.
        m_status.insert(MakeAttribute("unset", std::monostate{}));
        m_config.insert(MakeAttribute("name", std::string("Gateway ") + serial));
    }

    bool IsUpdateable() override { return m_fUpdateable; }
    void SetUpdateable(bool fUpdateable) { m_fUpdateable = fUpdateable; }

    void UpdateFirmware(UpdateTargets targets) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // This counter feeds WaitForUpdates, but waiters are only woken at the notify below, once
        // every target has been recorded.
        ++m_updates;
        for (auto& [name, stream] : targets) {
            // The size comes from seeking to the end and back, which needs a seekable stream whose
            // tellg is valid; the whole stream is then read into one string.
            stream->seekg(0, std::ios_base::end);
            const auto size = static_cast<size_t>(stream->tellg());
            stream->seekg(0, std::ios_base::beg);
            std::string content(size, '\0');
            stream->read(content.data(), static_cast<std::streamsize>(size));
            m_received[name] = content;
            m_streamedFrom[name] = BufferStart::Of(stream->rdbuf());
        }
        m_changed.notify_all();
        // The hold comes after the recording, so a test can inspect Received and StreamedFrom
        // while the update is still running.
        m_changed.wait(lock, [this] { return !m_fHold; });
        // This counts before the failure check, so an update that throws still counts as finished.
        ++m_finished;
        if (m_fFail) {
            throw DeviceException("Failed to update firmware: test");
        }
    }

    void SetProgress(uint32_t percent) { m_status.at("update_progress")->Set(percent); }

    void Hold(bool fHold)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fHold = fHold;
        m_changed.notify_all();
    }

    void Fail(bool fFail)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fFail = fFail;
    }

    bool WaitForUpdates(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // This gives false after 10 seconds, so a test fails instead of hanging.
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_updates >= count; });
    }

    int Updates()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_updates;
    }

    // Where each target's stream read its bytes.
    std::map<std::string, const char*> StreamedFrom()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_streamedFrom;
    }

    // Updates that have come back from their hold.
    int Finished()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_finished;
    }

    std::map<std::string, std::string> Received()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_fHold = false;
    bool m_fFail = false;
    bool m_fUpdateable = true;
    int m_updates = 0;
    int m_finished = 0;
    std::map<std::string, std::string> m_received;
    std::map<std::string, const char*> m_streamedFrom;
};

} // namespace ORV::TestSupport
