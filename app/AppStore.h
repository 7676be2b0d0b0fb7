#pragma once

#include "DeviceStoreRoot.h"

#include <FwPackageStore.h>
#include <QFStore.h>

#include <QFutureWatcher>
#include <QJSValue>
#include <QSharedPointer>
#include <QString>

#include <atomic>

namespace ORV {

// The root of the store tree, and the program's own update through the
// installer's maintenance tool beside it.
class AppStore : public QFStore
{
    Q_OBJECT
    Q_PROPERTY(ORV::DeviceStoreRoot* devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(ORV::FwPackageStore* fwPackages READ fwPackages NOTIFY fwPackagesChanged)
    Q_PROPERTY(bool isAppUpdateAvailble READ isAppUpdateAvailble NOTIFY isAppUpdateAvailableChanged)

public:
    explicit AppStore(QObject* parent = nullptr);
    ~AppStore() override;

    DeviceStoreRoot* devices() const;
    FwPackageStore* fwPackages() const;
    bool isAppUpdateAvailble() const;

    Q_INVOKABLE bool StartAppUpdate();

    // The part of the tool's output that is kept and quoted: a real notice
    // is a few lines, and a tool that writes without end costs no more.
    static constexpr int MaxToolOutputBytes = 64 * 1024;

    void StartUpdateCheck();
    // Once fStop is set, ends the tool and returns false.
    static bool RunUpdateCheck(const QString& szToolPath, const std::atomic<bool>& fStop);

signals:
    void devicesChanged();
    void fwPackagesChanged();
    void isAppUpdateAvailableChanged();

private slots:
    void onDispatched(QString type, QJSValue message = QJSValue());
    void onCheckForAppUpdateFinished();

private:
    static QString MaintenanceToolPath();

    QSharedPointer<DeviceStoreRoot> deviceStoreRoot;
    QSharedPointer<FwPackageStore> packageStore;
    bool appUpdateAvailable = false;
    // Set when the store goes: a check still running must not hold the exit.
    QSharedPointer<std::atomic<bool>> checkStop;
    QFutureWatcher<bool> checkWatcher;
};

} // namespace ORV
