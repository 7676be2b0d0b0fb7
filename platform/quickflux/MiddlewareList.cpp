/*
 * Keeps an ordered list of QML children and makes the Middleware ones the chain in front of one
 * dispatcher. Setting applyTarget resolves that dispatcher either directly or through an action
 * creator, re-resolving when the creator's dispatcher changes. install() then moves the list from
 * the old dispatcher to the new one. passOn() maps a middleware to its position and has the
 * dispatcher continue at the next one. The list callbacks keep each Middleware's back pointer in
 * step with the contents.
 */
#include "MiddlewareList.h"

#include "AppDispatcher.h"
#include "Middleware.h"
#include "QFActionCreator.h"

MiddlewareList::MiddlewareList(QObject* parent)
    : QObject(parent)
{
}

QObject* MiddlewareList::applyTarget() const
{
    return m_pTarget;
}

void MiddlewareList::setApplyTarget(QObject* pTarget)
{
    if (m_pTarget == pTarget)
        return;
    // Drops the link to the previous creator, so only the current target can reinstall the list.
    disconnect(m_targetConnection);
    m_pTarget = pTarget;
    // An action creator may get its dispatcher after the list was applied.
    if (auto* pCreator = qobject_cast<QFActionCreator*>(pTarget))
        m_targetConnection = connect(pCreator, &QFActionCreator::dispatcherChanged, this, &MiddlewareList::install);
    install();
    emit applyTargetChanged();
}

void MiddlewareList::install()
{
    AppDispatcher* pDispatcher = qobject_cast<AppDispatcher*>(m_pTarget);
    if (auto* pCreator = qobject_cast<QFActionCreator*>(m_pTarget))
        pDispatcher = pCreator->dispatcher();
    if (pDispatcher == m_pDispatcher)
        return;
    // Clears the old dispatcher only while it still holds this list, leaving any list installed
    // there since.
    if (m_pDispatcher && m_pDispatcher->middlewareList() == this)
        m_pDispatcher->setMiddlewareList(nullptr);
    m_pDispatcher = pDispatcher;
    if (m_pDispatcher)
        m_pDispatcher->setMiddlewareList(this);
}

QList<Middleware*> MiddlewareList::middlewares() const
{
    QList<Middleware*> result;
    // Deleted objects and non-Middleware children are skipped, so indices count middlewares only.
    for (const QPointer<QObject>& pObject : m_data) {
        if (auto* pMiddleware = qobject_cast<Middleware*>(pObject))
            result.append(pMiddleware);
    }
    return result;
}

void MiddlewareList::passOn(Middleware* pFrom, const QString& type, const QJSValue& message)
{
    // A list replaced on its dispatcher ignores next() from its middlewares.
    if (!m_pDispatcher || m_pDispatcher->middlewareList() != this)
        return;
    // A middleware no longer in the list gives -1, and the action stops here.
    const int index = middlewares().indexOf(pFrom);
    if (index >= 0)
        m_pDispatcher->passOn(index + 1, type, message);
}

QQmlListProperty<QObject> MiddlewareList::data()
{
    return QQmlListProperty<QObject>(this, nullptr, &MiddlewareList::appendData, &MiddlewareList::countData,
                                     &MiddlewareList::atData, &MiddlewareList::clearData);
}

void MiddlewareList::appendData(QQmlListProperty<QObject>* pList, QObject* pObject)
{
    auto* pSelf = static_cast<MiddlewareList*>(pList->object);
    pSelf->m_data.append(pObject);
    if (auto* pMiddleware = qobject_cast<Middleware*>(pObject))
        pMiddleware->m_pList = pSelf;
}

int MiddlewareList::countData(QQmlListProperty<QObject>* pList)
{
    return static_cast<MiddlewareList*>(pList->object)->m_data.size();
}

QObject* MiddlewareList::atData(QQmlListProperty<QObject>* pList, int index)
{
    return static_cast<MiddlewareList*>(pList->object)->m_data.value(index);
}

void MiddlewareList::clearData(QQmlListProperty<QObject>* pList)
{
    auto* pSelf = static_cast<MiddlewareList*>(pList->object);
    for (const QPointer<QObject>& pObject : qAsConst(pSelf->m_data)) {
        if (auto* pMiddleware = qobject_cast<Middleware*>(pObject); pMiddleware && pMiddleware->m_pList == pSelf)
            pMiddleware->m_pList = nullptr;
    }
    pSelf->m_data.clear();
}
