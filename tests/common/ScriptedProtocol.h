/*
 * A scripted IProtocol for tests: writes take the byte counts queued in writeCounts, then
 * writeLimit, and gather what they took in written, while reads hand out the queued reads entries
 * in order. Every call bumps its counter before anything else, so a test can count calls even when
 * one throws.
 */
#pragma once

#include <DeviceException.h>
#include <IProtocol.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <chrono>

namespace ORV::TestSupport {

// A transport whose writes take and whose reads bring what the test scripts,
// one entry per call, counting every call.
class ScriptedProtocol : public IProtocol
{
public:
    std::deque<size_t> writeCounts;   // bytes taken per write; then writeLimit
    size_t writeLimit = SIZE_MAX;
    std::deque<std::string> reads;    // bytes per read; empty: nothing
    int readDelayMs = 0;              // each read waits this long, like a read time-out
    bool fFailId = false;
    bool fFailClose = false;
    std::string id = "Scripted::SN1";

    int opens = 0;
    int closes = 0;
    int purges = 0;
    int writes = 0;
    int readCalls = 0;
    std::string written;

    void Open() override { ++opens; }
    void Close() override
    {
        ++closes;
        if (fFailClose) {
            throw DeviceException("close failed");
        }
    }
    size_t Write(const void* buffer, size_t length) override
    {
        ++writes;
        // Example: with writeCounts {3} and writeLimit at SIZE_MAX, a 10-byte write takes 3 and
        // the next takes all 10; a count above length is cut to length.
        size_t count = std::min(length, writeLimit);
        if (!writeCounts.empty()) {
            count = std::min(length, writeCounts.front());
            writeCounts.pop_front();
        }
        written.append(static_cast<const char*>(buffer), count);
        return count;
    }
    size_t Read(void* buffer, size_t length) override
    {
        ++readCalls;
        if (readDelayMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(readDelayMs));
        }
        if (reads.empty()) {
            return 0;
        }
        std::string& next = reads.front();
        const size_t count = std::min(length, next.size());
        std::memcpy(buffer, next.data(), count);
        // An entry longer than the buffer is served over several calls: reads {"abcdef"} with
        // length 4 give "abcd", then "ef", and only then is the entry dropped.
        next.erase(0, count);
        if (next.empty()) {
            reads.pop_front();
        }
        return count;
    }
    void Purge() override { ++purges; }
    bool IsOpen() override { return true; }
    std::string GetId() override
    {
        if (fFailId) {
            throw DeviceException("no id");
        }
        return id;
    }
    // The lock lasts until the last copy of the returned pointer goes; the mutex is recursive, so
    // one thread may take it again.
    std::shared_ptr<std::scoped_lock<std::recursive_mutex>> Lock() override
    {
        return std::make_shared<std::scoped_lock<std::recursive_mutex>>(m_mutex);
    }

private:
    std::recursive_mutex m_mutex;
};

} // namespace ORV::TestSupport
