#include "UsbGatewayController.h"

#include "DeviceRegistry.h"
#include "Exception.h"
#include "GenericDevice.h"
#include "Helpers.h"
#include "Log.h"
#include "UsbGatewayDevice.h"
#include "UsbProtocol.h"

#include <map>

namespace ORV {

namespace {

const std::string MsgGatewayAdded = "ORV USB Gateway has been added: ";
const std::string MsgGatewayRemoved = "ORV USB Gateway has been removed: ";
const std::string MsgGenericAdded = "Generic device has been added: ";
const std::string MsgGenericRemoved = "Generic device has been removed: ";

// Identifies the device on a freshly opened transport; what does not answer
// as a gateway is kept, closed, as a generic device.
void AddListing(const std::shared_ptr<UsbProtocol::Info_t>& info, std::vector<std::string>& added)
{
    auto protocol = std::make_shared<UsbProtocol>(info);
    std::shared_ptr<IDevice> device;
    try {
        device = std::make_shared<UsbGatewayDevice>(protocol);
    } catch (const Exception&) {
        device.reset();
    }
    DeviceRegistry& registry = DeviceRegistry::Instance();
    if (device) {
        const std::string uid = device->GetUid();
        registry.Insert(uid, device);
        added.push_back(uid);
        LogDebug(BuildMessage(MsgGatewayAdded, uid));
        return;
    }
    device = std::make_shared<GenericDevice>(protocol);
    const std::string uid = device->GetUid();
    registry.Insert(uid, device);
    LogDebug(BuildMessage(MsgGenericAdded, uid));
}

} // namespace

void UsbGatewayController::Refresh()
{
    std::vector<std::string> added;
    std::vector<std::string> removed;
    Scan(added, removed);
}

void UsbGatewayController::Scan(std::vector<std::string>& added, std::vector<std::string>& removed)
{
    std::lock_guard<std::mutex> scanLock(ScanMutex());
    DeviceRegistry& registry = DeviceRegistry::Instance();

    UsbProtocol::DeviceInfoMap fresh = UsbProtocol::ListDevices();
    LogDebug(BuildMessage("Found ", static_cast<unsigned long>(fresh.size()), " USB devices"));

    std::map<std::string, std::shared_ptr<IDevice>> gone;
    for (auto& [uid, device] : registry.Entries()) {
        const auto listed = fresh.find(device->GetProtocol()->GetId());
        if (listed != fresh.end()) {
            fresh.erase(listed);
        } else {
            gone.emplace(uid, std::move(device));
        }
    }

    for (const auto& [key, info] : fresh) {
        try {
            AddListing(info, added);
        } catch (const Exception&) {
            // A listing that cannot be opened is tried again by the next run;
            // it must not keep the others from being added and removed.
        }
    }

    for (const auto& [uid, device] : gone) {
        if (device->GetFamily() == VeskGatewayFamily) {
            removed.push_back(uid);
            LogDebug(BuildMessage(MsgGatewayRemoved, uid));
        } else {
            LogDebug(BuildMessage(MsgGenericRemoved, uid));
        }
        registry.Erase(uid);
    }
    gone.clear();
}

std::shared_ptr<IDevice> UsbGatewayController::GetDevice(const std::string& uid)
{
    return DeviceRegistry::Instance().Find(uid);
}

std::vector<std::string> UsbGatewayController::GetDeviceUids()
{
    std::vector<std::string> uids;
    DeviceRegistry::Instance().ForEach([&](const std::string& uid, const std::shared_ptr<IDevice>& device) {
        if (device->GetFamily() != GenericDeviceFamily) {
            uids.push_back(uid);
        }
    });
    return uids;
}

} // namespace ORV
