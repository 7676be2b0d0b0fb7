#include <DeviceException.h>
#include <Log.h>

#include <iostream>

// Logs one warning and one error, then says it went on running.
int main()
{
    ORV::LogWarning("probe warning");
    try {
        throw ORV::DeviceException("probe error");
    } catch (const ORV::Exception&) {
    }
    std::cout << "still running" << std::endl;
    return 0;
}
