#include "QFStore.h"

#include "AppDispatcher.h"
#include "QFActionCreator.h"

QFStore::QFStore(QObject* parent)
    : QObject(parent)
{
}

void QFStore::bind(QObject* pSource)
{
    disconnect(m_sourceConnection);
    m_pSource = pSource;
    if (auto* pCreator = qobject_cast<QFActionCreator*>(pSource))
        m_sourceConnection = connect(pCreator, &QFActionCreator::dispatcherChanged, this, &QFStore::connectDispatcher);
    connectDispatcher();
}

void QFStore::connectDispatcher()
{
    disconnect(m_dispatcherConnection);
    AppDispatcher* pDispatcher = qobject_cast<AppDispatcher*>(m_pSource);
    if (auto* pCreator = qobject_cast<QFActionCreator*>(m_pSource))
        pDispatcher = pCreator->dispatcher();
    if (pDispatcher) {
        m_dispatcherConnection =
            connect(pDispatcher, &AppDispatcher::dispatched, this, &QFStore::dispatch, Qt::DirectConnection);
    }
}

QList<QFStore*> QFStore::redispatchTargets() const
{
    QList<QFStore*> result;
    for (const QPointer<QFStore>& pTarget : m_aRedispatchTargets) {
        if (pTarget)
            result.append(pTarget);
    }
    return result;
}

void QFStore::setRedispatchTargets(const QList<QFStore*>& aTargets)
{
    m_aRedispatchTargets.clear();
    for (QFStore* pTarget : aTargets)
        m_aRedispatchTargets.append(pTarget);
}

void QFStore::dispatch(const QString& type, const QJSValue& message)
{
    // A handler may add or delete stores: the walk keeps to the children of
    // its start and skips those deleted on the way.
    QList<QPointer<QFStore>> aChildren;
    for (QObject* pChild : children()) {
        if (auto* pStore = qobject_cast<QFStore*>(pChild))
            aChildren.append(pStore);
    }
    for (const QPointer<QFStore>& pChild : qAsConst(aChildren)) {
        if (pChild)
            pChild->dispatch(type, message);
    }
    const QList<QPointer<QFStore>> aTargets = m_aRedispatchTargets;
    for (const QPointer<QFStore>& pTarget : aTargets) {
        if (pTarget)
            pTarget->dispatch(type, message);
    }
    emit dispatched(type, message);
}
