/*
 * Keeps one DeviceStore per family name, here only the gateway family, and wires it up in the
 * constructor. A USB gateway controller is handed to that store, and a repeating 2000 ms timer
 * asks the shared action creator to refresh devices. The store's own dispatched actions are
 * watched as well. A StartUpload action carrying a string manifest uuid goes through the package
 * store to that family's store, which flashes its selected devices with the package's files.
 */
#include "DeviceStoreRoot.h"

#include "AppActionCreator.h"
#include "AppActionTypes.h"
#include "DeviceStore.h"

#include <UsbGatewayController.h>

#include <QQmlEngine>

namespace ORV {

namespace {
const QString GatewayFamilyName = QStringLiteral("VESK Gateway");
constexpr int ScanIntervalMs = 2000;
} // namespace

DeviceStoreRoot::DeviceStoreRoot(QObject* parent)
    : QFStore(parent)
{
    QSharedPointer<IDeviceController> controller(new UsbGatewayController);
    QSharedPointer<DeviceStore> gateways(new DeviceStore(this));
    // The store is parented to this root and held by a shared pointer, so QML must not take it
    // over when veskGateways hands it out.
    QQmlEngine::setObjectOwnership(gateways.data(), QQmlEngine::CppOwnership);
    // The insert must come first, because SetController looks the family up and does nothing for
    // an unknown one.
    deviceStores.insert(GatewayFamilyName, gateways);
    SetController(GatewayFamilyName, controller);
    emit veskGatewaysChanged();
    connect(this, &QFStore::dispatched, this, &DeviceStoreRoot::onDispatched);
    // The first refresh comes 2000 ms after construction, not at once.
    connect(&scanTimer, &QTimer::timeout, AppActionCreator::Instance(), &AppActionCreator::RefreshDevices);
    scanTimer.setSingleShot(false);
    scanTimer.start(ScanIntervalMs);
}

DeviceStoreRoot::~DeviceStoreRoot() = default;

void DeviceStoreRoot::SetFwPackageStore(QSharedPointer<FwPackageStore> pStore)
{
    packageStore = std::move(pStore);
}

void DeviceStoreRoot::SetController(QString family, QSharedPointer<IDeviceController> controller)
{
    // value() gives a null pointer for an unknown family, and then the call is skipped.
    const auto store = deviceStores.value(family);
    if (store) {
        store->SetController(controller);
    }
}

QString DeviceStoreRoot::szVeskGatewayFamily() const
{
    return GatewayFamilyName;
}

DeviceStore* DeviceStoreRoot::veskGateways() const
{
    return deviceStores.value(GatewayFamilyName).data();
}

void DeviceStoreRoot::onDispatched(QString type, QJSValue message)
{
    if (type != ActionType::StartUpload) {
        return;
    }
    const QJSValue uuid = message.property(QStringLiteral("szManifestUuid"));
    // A missing property, or one that is not a string, starts nothing.
    if (message.hasProperty(QStringLiteral("szManifestUuid")) && uuid.isString()) {
        StartUpdate(uuid.toString());
    }
}

void DeviceStoreRoot::StartUpdate(QString szManifestUuid)
{
    if (!packageStore) {
        return;
    }
    // The local copy keeps the package store alive for the rest of the call, even if
    // SetFwPackageStore replaces the member.
    const QSharedPointer<FwPackageStore> packages = packageStore;
    const QString family = packages->GetPackageFamily(szManifestUuid);
    const QSharedPointer<DeviceStore> store = deviceStores.value(family);
    if (!store) {
        return;
    }
    const UpdateFileMap files = packages->ReadUpdateFiles(szManifestUuid);
    // An empty file map leaves the devices untouched.
    if (files.isEmpty()) {
        return;
    }
    store->UpdateSelectedDevices(files);
}

} // namespace ORV
