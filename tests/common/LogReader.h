#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace ORV::TestSupport {

// Reads this process's own log file, found among its open descriptors, so
// that tests running in parallel never read each other's lines.
class LogReader
{
public:
    LogReader()
        : m_path(FindOwnLogFile())
        , m_start(Size())
    {
    }

    const std::string& Path() const { return m_path; }

    // Lines written since this reader was made.
    std::vector<std::string> NewLines() const
    {
        std::ifstream file(m_path, std::ios::binary);
        file.seekg(static_cast<std::streamoff>(m_start));
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(file, line)) {
            lines.push_back(line);
        }
        return lines;
    }

    std::string NewText() const
    {
        std::ifstream file(m_path, std::ios::binary);
        file.seekg(static_cast<std::streamoff>(m_start));
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    size_t Count(const std::string& line) const
    {
        size_t count = 0;
        for (const auto& candidate : NewLines()) {
            count += candidate == line ? 1 : 0;
        }
        return count;
    }

private:
    static std::string FindOwnLogFile()
    {
        DIR* folder = opendir("/proc/self/fd");
        std::string found;
        if (!folder) {
            return found;
        }
        while (dirent* entry = readdir(folder)) {
            char target[4096] = {};
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
            if (length <= 0) {
                continue;
            }
            const std::string path(target, static_cast<size_t>(length));
            if (path.find("/ORV/Log/ts") != std::string::npos && path.size() > 4
                && path.compare(path.size() - 4, 4, ".log") == 0) {
                found = path;
            }
        }
        closedir(folder);
        return found;
    }

    size_t Size() const
    {
        std::ifstream file(m_path, std::ios::binary | std::ios::ate);
        return file ? static_cast<size_t>(file.tellg()) : 0;
    }

    std::string m_path;
    size_t m_start;
};

// A log line's text as it was before the log escaped it, written apart from
// the log's own escape so that a mistake there shows: \n, \r, \t, \xNN and
// \\ are read back, and anything else after a backslash is kept unread.
inline std::string Unescaped(const std::string& line)
{
    const std::string escapes = "nrt\\";
    const std::string meanings = "\n\r\t\\";
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
        const bool fEscape = line[i] == '\\' && i + 1 < line.size();
        if (fEscape && line[i + 1] == 'x' && i + 3 < line.size()) {
            text += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else if (fEscape && escapes.find(line[i + 1]) != std::string::npos) {
            text += meanings[escapes.find(line[i + 1])];
            ++i;
        } else {
            text += line[i];
        }
    }
    return text;
}

} // namespace ORV::TestSupport
