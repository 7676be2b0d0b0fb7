/*
 * Holds the dispatcher an action creator emits to, and on the first dispatcher set creates one
 * forwarder per signal declared past this class. Without an explicit dispatcher it takes its
 * engine's dispatcher when the QML component completes.
 */
#include "QFActionCreator.h"

#include "ActionForwarder.h"

#include <QJSEngine>
#include <QMetaMethod>

QFActionCreator::QFActionCreator(QObject* parent)
    : QObject(parent)
{
}

AppDispatcher* QFActionCreator::dispatcher() const
{
    return m_pDispatcher;
}

void QFActionCreator::setDispatcher(AppDispatcher* pDispatcher)
{
    if (m_pDispatcher == pDispatcher)
        return;
    m_pDispatcher = pDispatcher;
    installForwarders();
    emit dispatcherChanged();
}

void QFActionCreator::classBegin()
{
}

void QFActionCreator::componentComplete()
{
    // An object not made by an engine gets no engine here, so instance() returns null and no
    // dispatcher is set.
    if (!m_pDispatcher)
        setDispatcher(AppDispatcher::instance(qjsEngine(this)));
}

void QFActionCreator::installForwarders()
{
    // The subclass's signals are only complete once construction is over, so
    // the forwarders wait for the first dispatcher.
    if (m_fForwardersInstalled)
        return;
    m_fForwardersInstalled = true;
    const QMetaObject* pMeta = metaObject();
    // Starting at this class's method count skips its own dispatcherChanged, so that signal never
    // becomes an action.
    for (int i = staticMetaObject.methodCount(); i < pMeta->methodCount(); ++i) {
        const QMetaMethod method = pMeta->method(i);
        if (method.methodType() == QMetaMethod::Signal)
            new ActionForwarder(this, method);
    }
}
