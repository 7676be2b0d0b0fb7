/*
 * Backs the QML's device store with one list model that tests fill through SetRows and whose
 * updating flag they toggle. The root object holds one such store for the gateways, next to a
 * fixed family text, as the QML reaches them.
 */
#include "FakeDeviceStore.h"

#include "CountingListModel.h"

#include <QSDiffRunner.h>
#include <QSListModel.h>

#include <QQmlEngine>

namespace ORV::Test {

FakeDeviceStore::FakeDeviceStore(QObject* parent)
    : QObject(parent)
    , m_pModel(new CountingListModel(this))
{
    // Without C++ ownership the QML engine could delete the model it receives through the
    // property; the store, its parent, frees it instead.
    QQmlEngine::setObjectOwnership(m_pModel, QQmlEngine::CppOwnership);
}

QSListModel* FakeDeviceStore::model() const
{
    return m_pModel;
}

bool FakeDeviceStore::updating() const
{
    return m_fUpdating;
}

void FakeDeviceStore::SetUpdating(bool fUpdating)
{
    // Emitting only on a real change keeps QML bindings from re-running when tests set the same
    // value twice.
    if (m_fUpdating == fUpdating)
        return;
    m_fUpdating = fUpdating;
    emit updatingChanged();
}

void FakeDeviceStore::SetRows(const QVariantList& aRows)
{
    QSDiffRunner runner;
    runner.setKeyField(QStringLiteral("uuid"));
    // The diff goes from the model's current rows to the new ones, keyed by "uuid". A row whose
    // uuid stays is changed in place rather than removed and inserted again.
    runner.patch(m_pModel, runner.compare(m_pModel->storage(), aRows));
}

FakeDeviceStoreRoot::FakeDeviceStoreRoot(QObject* parent)
    : QObject(parent)
    , m_pGateways(new FakeDeviceStore(this))
{
    QQmlEngine::setObjectOwnership(m_pGateways, QQmlEngine::CppOwnership);
}

QString FakeDeviceStoreRoot::szVeskGatewayFamily() const
{
    return QStringLiteral("VESK Gateway");
}

FakeDeviceStore* FakeDeviceStoreRoot::veskGateways() const
{
    return m_pGateways;
}

} // namespace ORV::Test
