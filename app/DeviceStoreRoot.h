/*
 * Declares the root store that QML reaches through two properties: the gateway family name, which
 * never changes, and the gateway store, whose change signal is emitted once, in the constructor.
 * Dispatched actions reach onDispatched, which calls StartUpdate. The package store must be set
 * before an upload can start, and deviceStores maps family names to their stores.
 */
#pragma once

#include "DeviceStore.h"

#include <FwPackageStore.h>
#include <IDeviceController.h>
#include <QFStore.h>

#include <QJSValue>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

namespace ORV {

// One device store per device family, the periodic discovery request and
// the start of an update from a package.
class DeviceStoreRoot : public QFStore
{
    Q_OBJECT
    Q_PROPERTY(QString szVeskGatewayFamily READ szVeskGatewayFamily CONSTANT)
    Q_PROPERTY(ORV::DeviceStore* veskGateways READ veskGateways NOTIFY veskGatewaysChanged)

public:
    explicit DeviceStoreRoot(QObject* parent = nullptr);
    ~DeviceStoreRoot() override;

    void SetFwPackageStore(QSharedPointer<FwPackageStore> pStore);
    void SetController(QString family, QSharedPointer<IDeviceController> controller);

    QString szVeskGatewayFamily() const;
    DeviceStore* veskGateways() const;

signals:
    void veskGatewaysChanged();

private slots:
    void onDispatched(QString type, QJSValue message = QJSValue());
    void StartUpdate(QString szManifestUuid);

private:
    QTimer scanTimer;
    QSharedPointer<FwPackageStore> packageStore;
    QMap<QString, QSharedPointer<DeviceStore>> deviceStores;
};

} // namespace ORV
