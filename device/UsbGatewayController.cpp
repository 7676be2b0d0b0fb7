#include "UsbGatewayController.h"

#include "DeviceRegistry.h"
#include "Exception.h"
#include "GenericDevice.h"
#include "Helpers.h"
#include "Log.h"
#include "UsbGatewayDevice.h"
#include "UsbProtocol.h"

#include <functional>
#include <future>
#include <map>
#include <system_error>

namespace ORV {

namespace {

const std::string MsgGatewayAdded = "ORV USB Gateway has been added: ";
const std::string MsgGatewayRemoved = "ORV USB Gateway has been removed: ";
const std::string MsgGenericAdded = "Generic device has been added: ";
const std::string MsgGenericRemoved = "Generic device has been removed: ";

// What one new listing turned out to be; no device when it could not be
// opened or its run was abandoned.
struct Identified
{
    std::shared_ptr<IDevice> device;
    bool fGateway = false;
    // Not taken for a gateway because the driver failed a transfer, rather
    // than because nothing answered as one.
    bool fTransferFailed = false;
};

// Identification and reads wait on the serial lines, so each gets a thread
// of its own; out of threads, the run does the work itself.
template <typename Work>
auto OnItsOwnThread(Work work) -> std::future<decltype(work())>
{
    try {
        return std::async(std::launch::async, work);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, work);
    }
}

// Opens the listing and identifies the device behind it; what does not
// answer as a gateway is kept, closed, as a generic device. Runs on a thread
// of its own, so it touches nothing but its own transport.
Identified Identify(const std::shared_ptr<UsbProtocol::Info_t>& info, const std::atomic<bool>& abandoned)
{
    std::shared_ptr<UsbProtocol> protocol;
    try {
        protocol = std::make_shared<UsbProtocol>(info);
    } catch (const Exception&) {
        // A listing that cannot be opened is tried again by the next run;
        // it must not keep the others from being added and removed.
        return {};
    }
    protocol->StopWhen([&abandoned] { return abandoned.load(); });
    Identified result;
    try {
        result.device = std::make_shared<UsbGatewayDevice>(protocol);
        result.fGateway = true;
    } catch (const Exception&) {
        result.device = std::make_shared<GenericDevice>(protocol);
        result.fTransferFailed = protocol->FailedTransfers() > 0;
    } catch (const UsbProtocol::Stopped&) {
        return {};
    }
    // A registered gateway may be flashed while a later run is abandoned.
    protocol->StopWhen(nullptr);
    return result;
}

// Reads a registered gateway's state again where a failed transfer left it
// stale. False when nothing was read: a flash has the gateway (and reads it
// itself), or the run was abandoned.
bool ReadStaleState(const std::shared_ptr<UsbGatewayDevice>& gateway, const std::atomic<bool>& abandoned)
{
    const auto protocol = std::dynamic_pointer_cast<UsbProtocol>(gateway->GetProtocol());
    const auto lock = protocol->TryLock();
    if (!lock.owns_lock() || !gateway->IsStateReadDue()) {
        return false;
    }
    protocol->StopWhen([&abandoned] { return abandoned.load(); });
    bool fRead = true;
    try {
        gateway->ReadStateAgain();
    } catch (const UsbProtocol::Stopped&) {
        fRead = false;
    }
    protocol->StopWhen(nullptr);
    return fRead;
}

// A bridge unplugged and plugged back keeps its id, but the transport opened
// on the old attachment is dead: the driver lists the new one as not opened,
// or has said the old device is gone. A transfer that merely failed is no
// replug: the gateway keeps its entry, and a non-gateway stays closed.
bool IsNewAttachment(const std::shared_ptr<IProtocol>& transport, const UsbProtocol::Info_t& listed)
{
    const auto usb = std::dynamic_pointer_cast<UsbProtocol>(transport);
    if (usb && usb->IsDeviceGone()) {
        return true;
    }
    return transport->IsOpen() && !listed.opened;
}

void Unregister(const std::string& uid, const std::shared_ptr<IDevice>& device, std::vector<std::string>& removed)
{
    if (device->GetFamily() == VeskGatewayFamily) {
        removed.push_back(uid);
        LogDebug(BuildMessage(MsgGatewayRemoved, uid));
    } else {
        LogDebug(BuildMessage(MsgGenericRemoved, uid));
    }
    DeviceRegistry::Instance().Erase(uid);
}

void Register(const Identified& identified, std::vector<std::string>& added)
{
    const std::string uid = identified.device->GetUid();
    DeviceRegistry::Instance().Insert(uid, identified.device);
    if (identified.fGateway) {
        added.push_back(uid);
        LogDebug(BuildMessage(MsgGatewayAdded, uid));
    } else {
        LogDebug(BuildMessage(MsgGenericAdded, uid));
    }
}

} // namespace

void UsbGatewayController::Refresh()
{
    std::vector<std::string> added;
    std::vector<std::string> removed;
    std::vector<std::string> refreshed;
    Scan(added, removed, refreshed);
}

void UsbGatewayController::Scan(std::vector<std::string>& added, std::vector<std::string>& removed,
                                std::vector<std::string>& refreshed)
{
    std::lock_guard<std::mutex> scanLock(ScanMutex());
    if (m_abandoned) {
        return;
    }
    DeviceRegistry& registry = DeviceRegistry::Instance();

    UsbProtocol::DeviceInfoMap fresh = UsbProtocol::ListDevices();
    LogDebug(BuildMessage("Found ", static_cast<unsigned long>(fresh.size()), " USB devices"));
    // Unplugged since: its next attachment starts over.
    for (auto counted = m_failedIdentifications.begin(); counted != m_failedIdentifications.end();) {
        counted = fresh.count(counted->first) == 0 ? m_failedIdentifications.erase(counted) : std::next(counted);
    }

    std::map<std::string, std::shared_ptr<IDevice>> gone;
    std::map<std::string, std::shared_ptr<IDevice>> replaced;
    std::vector<std::pair<std::string, std::shared_ptr<UsbGatewayDevice>>> stale;
    for (auto& [uid, device] : registry.Entries()) {
        const std::shared_ptr<IProtocol> transport = device->GetProtocol();
        const auto listed = fresh.find(transport->GetId());
        if (listed == fresh.end()) {
            gone.emplace(uid, std::move(device));
        } else if (IsNewAttachment(transport, *listed->second)) {
            replaced.emplace(uid, std::move(device));
        } else {
            fresh.erase(listed);
            if (auto gateway = std::dynamic_pointer_cast<UsbGatewayDevice>(device);
                gateway && gateway->IsStateReadDue()) {
                stale.emplace_back(uid, std::move(gateway));
            }
        }
    }
    // Open in this process on a transport outside the registry (the old one
    // of a replaced device, still held by a flash): identified once let go.
    for (auto listed = fresh.begin(); listed != fresh.end();) {
        listed = listed->second->opened ? fresh.erase(listed) : std::next(listed);
    }
    // Gone before the new attachment is identified, so it can take the uid.
    for (const auto& [uid, device] : replaced) {
        Unregister(uid, device, removed);
    }

    // The results are registered in listing order, which gives the registry
    // what one listing after another would.
    std::vector<std::pair<std::string, std::future<Identified>>> identifications;
    identifications.reserve(fresh.size());
    for (const auto& [key, info] : fresh) {
        identifications.emplace_back(key, OnItsOwnThread([info = info, this] { return Identify(info, m_abandoned); }));
    }
    // Kept where it is, under its uid, with its row and selection.
    std::vector<std::pair<std::string, std::future<bool>>> reads;
    reads.reserve(stale.size());
    for (const auto& [uid, gateway] : stale) {
        reads.emplace_back(uid,
                           OnItsOwnThread([gateway = gateway, this] { return ReadStaleState(gateway, m_abandoned); }));
    }
    for (auto& [key, identification] : identifications) {
        const Identified identified = identification.get();
        if (!identified.device || m_abandoned) {
            continue;
        }
        // A failed transfer says nothing of what the device is: it is let go,
        // closed, and identified again by the next run.
        if (identified.fTransferFailed && ++m_failedIdentifications[key] < MaxIdentifications) {
            continue;
        }
        m_failedIdentifications.erase(key);
        Register(identified, added);
    }
    for (auto& [uid, read] : reads) {
        if (read.get() && !m_abandoned) {
            refreshed.push_back(uid);
        }
    }
    if (m_abandoned) {
        return;
    }

    for (const auto& [uid, device] : gone) {
        Unregister(uid, device, removed);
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

void UsbGatewayController::Abandon()
{
    m_abandoned = true;
}

} // namespace ORV
