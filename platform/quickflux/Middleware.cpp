/*
 * By default a middleware passes every action straight on; next() asks its list to run the
 * middleware after this one and does nothing once the list is gone or was never set.
 */
#include "Middleware.h"

#include "MiddlewareList.h"

Middleware::Middleware(QObject* parent)
    : QObject(parent)
{
}

bool Middleware::filterFunctionEnabled() const
{
    return m_fFilterFunctionEnabled;
}

void Middleware::setFilterFunctionEnabled(bool fEnabled)
{
    if (m_fFilterFunctionEnabled == fEnabled)
        return;
    m_fFilterFunctionEnabled = fEnabled;
    emit filterFunctionEnabledChanged();
}

void Middleware::dispatch(const QString& type, const QJSValue& message)
{
    next(type, message);
}

void Middleware::next(const QString& type, const QJSValue& message)
{
    if (m_pList)
        m_pList->passOn(this, type, message);
}
