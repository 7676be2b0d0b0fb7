#pragma once

#include <QFStore.h>

namespace ORV::Test {

class FakeDeviceStoreRoot;
class FakePackageStore;

// The root store as the QML sees it. Bound to the action creator, its
// dispatched signal shows what left the middlewares.
class FakeAppStore : public QFStore
{
    Q_OBJECT
    Q_PROPERTY(QObject* devices READ devices CONSTANT)
    Q_PROPERTY(QObject* fwPackages READ fwPackages CONSTANT)
    Q_PROPERTY(bool isAppUpdateAvailble READ isAppUpdateAvailble WRITE SetAppUpdateAvailable
                   NOTIFY isAppUpdateAvailableChanged)
    Q_PROPERTY(bool startAppUpdateResult MEMBER m_fStartAppUpdateResult)
    Q_PROPERTY(int startAppUpdateCalls MEMBER m_startAppUpdateCalls)

public:
    explicit FakeAppStore(QObject* parent = nullptr);

    QObject* devices() const;
    QObject* fwPackages() const;
    bool isAppUpdateAvailble() const;
    void SetAppUpdateAvailable(bool fAvailable);

    Q_INVOKABLE bool StartAppUpdate();

signals:
    void isAppUpdateAvailableChanged();

private:
    FakeDeviceStoreRoot* m_pDevices;
    FakePackageStore* m_pPackages;
    bool m_fAppUpdateAvailable = false;
    bool m_fStartAppUpdateResult = false;
    int m_startAppUpdateCalls = 0;
};

} // namespace ORV::Test
