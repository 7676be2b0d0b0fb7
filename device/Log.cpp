#include "Log.h"

#include "Folders.h"
#include "Helpers.h"
#include "LogFileBuffer.h"

#include <fcntl.h>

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

// The log file, through a buffer that survives a failed write.
class LogFileStream : public std::ostream
{
public:
    explicit LogFileStream(int fd)
        : std::ostream(nullptr)
        , m_buffer(fd)
    {
        rdbuf(&m_buffer);
    }

private:
    LogFileBuffer m_buffer;
};

void WriteLine(const char* prefix, const std::string& message, bool fFlush)
{
    // Whatever the message holds, it stays one line of its level.
    const std::string line = BuildMessage(prefix, EscapeControlCharacters(message), "\n");
    std::ostream& stream = LogStream();
    std::lock_guard<std::mutex> lock(LogMutex());
    // A failed write marks the stream; the next line still gets its own try.
    stream.clear();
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
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::make_unique<StdoutStream>();
    }
    return std::make_unique<LogFileStream>(fd);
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
