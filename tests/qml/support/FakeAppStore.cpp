/*
 * Fake root store whose device and package fakes are created as its children in the constructor.
 * CppOwnership stops the QML engine from deleting them. The update flag emits its signal only when
 * it changes, and StartAppUpdate counts its calls and returns the result that was preset.
 */
#include "FakeAppStore.h"

#include "FakeDeviceStore.h"
#include "FakePackageStore.h"

#include <QQmlEngine>

namespace ORV::Test {

FakeAppStore::FakeAppStore(QObject* parent)
    : QFStore(parent)
    , m_pDevices(new FakeDeviceStoreRoot(this))
    , m_pPackages(new FakePackageStore(this))
{
    QQmlEngine::setObjectOwnership(m_pDevices, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(m_pPackages, QQmlEngine::CppOwnership);
}

QObject* FakeAppStore::devices() const
{
    return m_pDevices;
}

QObject* FakeAppStore::fwPackages() const
{
    return m_pPackages;
}

bool FakeAppStore::isAppUpdateAvailble() const
{
    return m_fAppUpdateAvailable;
}

void FakeAppStore::SetAppUpdateAvailable(bool fAvailable)
{
    // Setting the same value emits nothing, so bindings are not re-evaluated.
    if (m_fAppUpdateAvailable == fAvailable)
        return;
    m_fAppUpdateAvailable = fAvailable;
    emit isAppUpdateAvailableChanged();
}

bool FakeAppStore::StartAppUpdate()
{
    ++m_startAppUpdateCalls;
    return m_fStartAppUpdateResult;
}

} // namespace ORV::Test
