#include "Log.h"

#include "Folders.h"
#include "Helpers.h"

#include <fstream>
#include <iostream>
#include <mutex>

namespace ORV {

namespace {

const char* const DebugPrefix = "[DBG] ";
const char* const InfoPrefix = "[INF] ";
const char* const WarningPrefix = "[WRN] ";
const char* const ErrorPrefix = "[ERR] ";

std::mutex& LogMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Standard output stays owned by the runtime; the log only borrows it.
class StdoutStream : public std::ostream
{
public:
    StdoutStream()
        : std::ostream(std::cout.rdbuf())
    {
    }
};

void WriteLine(const char* prefix, const std::string& message, bool fFlush)
{
    const std::string line = BuildMessage(prefix, message, "\n");
    std::ostream& stream = LogStream();
    std::lock_guard<std::mutex> lock(LogMutex());
    stream << line;
    if (fFlush) {
        stream.flush();
    }
}

// Opens the log before main, while no other thread exists.
const bool LogOpenedAtStartUp = (LogStream(), true);

} // namespace

std::unique_ptr<std::ostream> OpenLogStream()
{
    const std::string path = GetLogFilePath().toStdString();
    // Two starts in the same millisecond share the name; neither loses its lines.
    auto file = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::app);
    if (!file->is_open()) {
        return std::make_unique<StdoutStream>();
    }
    return file;
}

std::ostream& LogStream()
{
    static const std::unique_ptr<std::ostream> stream = OpenLogStream();
    return *stream;
}

void LogDebug(const std::string& message)
{
    WriteLine(DebugPrefix, message, true);
}

void LogInfo(const std::string& message)
{
    WriteLine(InfoPrefix, message, false);
}

void LogWarning(const std::string& message)
{
    WriteLine(WarningPrefix, message, true);
}

void LogError(const std::string& message)
{
    WriteLine(ErrorPrefix, message, true);
}

} // namespace ORV
