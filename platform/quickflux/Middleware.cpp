#include "Middleware.h"

#include "MiddlewareList.h"

Middleware::Middleware(QObject* parent)
    : QObject(parent)
{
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
