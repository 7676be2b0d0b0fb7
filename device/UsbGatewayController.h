#pragma once

#include "IDeviceController.h"

#include <atomic>
#include <map>
#include <string>

namespace ORV {

// Discovery of the gateways behind the attached FTDI bridges. Every instance
// works on the process-wide device registry; its own state is whether it has
// been abandoned and the bridges whose identification is to be tried again.
class UsbGatewayController : public IDeviceController
{
public:
    // Identifications per attachment of a bridge whose transfers fail: a
    // passing fault is over within one retry or two, and a cable that fails
    // for good is then left closed like any other that is no gateway.
    static constexpr int MaxIdentifications = 3;

    void Refresh() override;
    void Scan(std::vector<std::string>& added, std::vector<std::string>& removed,
              std::vector<std::string>& refreshed) override;
    std::shared_ptr<IDevice> GetDevice(const std::string& uid) override;
    std::vector<std::string> GetDeviceUids() override;
    void Abandon() override;

private:
    std::atomic<bool> m_abandoned{false};
    // Listing key to the identifications of its attachment that a failed
    // transfer ended; touched by runs only.
    std::map<std::string, int> m_failedIdentifications;
};

} // namespace ORV
