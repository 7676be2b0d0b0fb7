#include <DeviceException.h>
#include <Log.h>

#include "LogReader.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <string>

// Logs while its log file may grow only by the room given as its argument,
// as on a full disk, then lifts the limit and logs on; its last line waits
// for the end of the run.
int main(int argc, char* argv[])
{
    if (argc != 2) {
        return 2;
    }
    const long room = std::strtol(argv[1], nullptr, 10);
    ORV::LogDebug("before the limit");
    const ORV::TestSupport::LogReader log;
    struct stat file {};
    if (log.Path().empty() || ::stat(log.Path().c_str(), &file) != 0) {
        return 3;
    }
    // Ignored, the signal leaves the writer a short count or EFBIG, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    if (::getrlimit(RLIMIT_FSIZE, &previous) != 0) {
        return 4;
    }
    const rlimit limited{static_cast<rlim_t>(file.st_size + room), previous.rlim_max};
    if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) {
        return 4;
    }
    const std::string padding(100, 'x');
    ORV::LogError("while full " + padding);
    ORV::LogWarning("while full again " + padding);
    try {
        throw ORV::DeviceException("while full thrown " + padding);
    } catch (const ORV::Exception&) {
    }
    if (::setrlimit(RLIMIT_FSIZE, &previous) != 0) {
        return 4;
    }
    ORV::LogDebug("room again");
    ORV::LogWarning("room again warned");
    ORV::LogInfo("at the end of the run");
    return 0;
}
