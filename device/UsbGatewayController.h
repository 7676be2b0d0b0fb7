#pragma once

#include "IDeviceController.h"

#include <atomic>

namespace ORV {

// Discovery of the gateways behind the attached FTDI bridges. Every instance
// works on the process-wide device registry; its only state is whether it
// has been abandoned.
class UsbGatewayController : public IDeviceController
{
public:
    void Refresh() override;
    void Scan(std::vector<std::string>& added, std::vector<std::string>& removed) override;
    std::shared_ptr<IDevice> GetDevice(const std::string& uid) override;
    std::vector<std::string> GetDeviceUids() override;
    void Abandon() override;

private:
    std::atomic<bool> m_abandoned{false};
};

} // namespace ORV
