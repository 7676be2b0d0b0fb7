/*
 * Delivers an action through a tree of stores. dispatch() recurses into child stores, then the
 * redispatch targets, then optionally a method named after the type, and finally emits
 * dispatched(). bind() attaches dispatch() to a dispatcher's dispatched() signal, with the
 * dispatcher either given directly or taken from an action creator. In the creator case it
 * reconnects whenever that creator's dispatcher changes. Redispatch targets are guarded pointers,
 * so deleted ones drop out of both the getter and the walk.
 */
#include "QFStore.h"

#include "AppDispatcher.h"
#include "QFActionCreator.h"

#include <QMetaMethod>

QFStore::QFStore(QObject* parent)
    : QObject(parent)
{
}

void QFStore::bind(QObject* pSource)
{
    // Dropping the previous creator link first means only the latest source's dispatcher changes
    // are followed.
    disconnect(m_sourceConnection);
    m_pSource = pSource;
    if (auto* pCreator = qobject_cast<QFActionCreator*>(pSource))
        m_sourceConnection = connect(pCreator, &QFActionCreator::dispatcherChanged, this, &QFStore::connectDispatcher);
    connectDispatcher();
}

void QFStore::connectDispatcher()
{
    // One dispatcher connection at a time; a source with no dispatcher leaves the store unbound.
    disconnect(m_dispatcherConnection);
    AppDispatcher* pDispatcher = qobject_cast<AppDispatcher*>(m_pSource);
    if (auto* pCreator = qobject_cast<QFActionCreator*>(m_pSource))
        pDispatcher = pCreator->dispatcher();
    if (pDispatcher) {
        m_dispatcherConnection =
            connect(pDispatcher, &AppDispatcher::dispatched, this, &QFStore::dispatch, Qt::DirectConnection);
    }
}

bool QFStore::filterFunctionEnabled() const
{
    return m_fFilterFunctionEnabled;
}

void QFStore::setFilterFunctionEnabled(bool fEnabled)
{
    if (m_fFilterFunctionEnabled == fEnabled)
        return;
    m_fFilterFunctionEnabled = fEnabled;
    emit filterFunctionEnabledChanged();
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
    // Copied so a handler that changes the targets does not alter this walk.
    const QList<QPointer<QFStore>> aTargets = m_aRedispatchTargets;
    for (const QPointer<QFStore>& pTarget : aTargets) {
        if (pTarget)
            pTarget->dispatch(type, message);
    }
    if (m_fFilterFunctionEnabled)
        callFilterFunction(type, message);
    emit dispatched(type, message);
}

void QFStore::callFilterFunction(const QString& type, const QJSValue& message)
{
    // A method named after the type takes the message or nothing at all.
    const QByteArray name = type.toUtf8();
    const QMetaObject* pMeta = metaObject();
    // The first match with no parameters or one QJSValue parameter is called; names matching only
    // other signatures call nothing.
    for (int i = 0; i < pMeta->methodCount(); ++i) {
        const QMetaMethod method = pMeta->method(i);
        if (method.methodType() == QMetaMethod::Signal || method.name() != name)
            continue;
        if (method.parameterCount() == 0) {
            method.invoke(this, Qt::DirectConnection);
            return;
        }
        if (method.parameterCount() == 1 && method.parameterType(0) == qMetaTypeId<QJSValue>()) {
            method.invoke(this, Qt::DirectConnection, Q_ARG(QJSValue, message));
            return;
        }
    }
}
