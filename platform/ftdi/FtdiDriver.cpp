/*
 * Keeps the process-wide driver behind a mutex. GetFtdiDriver hands out a shared copy, so a caller
 * keeps its driver alive even if another is installed meanwhile.
 */
#include "FtdiDriver.h"

#include <mutex>

namespace ORV {

namespace {
std::mutex& DriverMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<FtdiDriver>& DriverInstance()
{
    static std::shared_ptr<FtdiDriver> driver;
    return driver;
}
} // namespace

void SetFtdiDriver(std::shared_ptr<FtdiDriver> pDriver)
{
    std::lock_guard<std::mutex> lock(DriverMutex());
    DriverInstance() = std::move(pDriver);
}

std::shared_ptr<FtdiDriver> GetFtdiDriver()
{
    std::lock_guard<std::mutex> lock(DriverMutex());
    return DriverInstance();
}

} // namespace ORV
