#pragma once

#include <fstream>
#include <string>

// How far this process's resident memory rises from a starting point on, as
// the kernel counts it in /proc/self.
class ResidentPeak
{
public:
    // Lets the kernel's peak start again from the present resident size;
    // false when it cannot.
    bool Start()
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        m_nStartKiB = StatusKiB("VmRSS:");
        return bool(clear) && m_nStartKiB >= 0;
    }

    // MiB the peak has risen above the resident size at Start.
    double AboveStartMiB() const { return (StatusKiB("VmHWM:") - m_nStartKiB) / 1024.0; }

private:
    // A field of /proc/self/status in KiB; -1 when it cannot be read.
    static long StatusKiB(const std::string& szField)
    {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.compare(0, szField.size(), szField) == 0) {
                return std::stol(line.substr(szField.size()));
            }
        }
        return -1;
    }

    long m_nStartKiB = 0;
};
