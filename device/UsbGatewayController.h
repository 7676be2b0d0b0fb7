#pragma once

#include "IDeviceController.h"

namespace ORV {

// Discovery of the gateways behind the attached FTDI bridges. It has no
// state: every instance works on the process-wide device registry.
class UsbGatewayController : public IDeviceController
{
public:
    void Refresh() override;
    void Scan(std::vector<std::string>& added, std::vector<std::string>& removed) override;
    std::shared_ptr<IDevice> GetDevice(const std::string& uid) override;
    std::vector<std::string> GetDeviceUids() override;
};

} // namespace ORV
