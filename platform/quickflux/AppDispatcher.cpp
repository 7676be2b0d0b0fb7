/*
 * Runs each action through the installed middlewares, then to the script listeners and the
 * dispatched() signal, one action at a time. dispatch() only queues while an action is in
 * progress, and processQueue() drains the queue. runPass() calls one middleware, whose next()
 * returns through passOn() to run the following one. A middleware that calls next() later
 * re-enters passOn() with nothing in progress, so passOn() drains what queued meanwhile. The
 * dispatcher is a child of its engine, and instance() finds it again there.
 */
#include "AppDispatcher.h"

#include "Middleware.h"
#include "MiddlewareList.h"

#include <QDebug>
#include <QJSEngine>

namespace {

// Prints a script error to Qt's message log with the place where it happened.
void ReportScriptError(const QJSValue& error)
{
    // Errors without a fileName property are printed as their message alone.
    const QString fileName = error.property(QStringLiteral("fileName")).toString();
    if (fileName.isEmpty()) {
        qWarning().noquote() << error.toString();
        return;
    }
    qWarning().noquote() << QStringLiteral("%1:%2: %3")
                                .arg(fileName)
                                .arg(error.property(QStringLiteral("lineNumber")).toInt())
                                .arg(error.toString());
}

} // namespace

AppDispatcher::AppDispatcher(QJSEngine* pEngine)
    : QObject(pEngine)
    , m_pEngine(pEngine)
{
}

AppDispatcher* AppDispatcher::instance(QJSEngine* pEngine)
{
    if (!pEngine)
        return nullptr;
    // Searching direct children only returns the dispatcher an earlier call made, keeping one per
    // engine.
    if (auto* pDispatcher = pEngine->findChild<AppDispatcher*>(QString(), Qt::FindDirectChildrenOnly))
        return pDispatcher;
    return new AppDispatcher(pEngine);
}

QJSEngine* AppDispatcher::engine() const
{
    return m_pEngine;
}

void AppDispatcher::setMiddlewareList(MiddlewareList* pList)
{
    m_pMiddlewareList = pList;
}

MiddlewareList* AppDispatcher::middlewareList() const
{
    return m_pMiddlewareList;
}

int AppDispatcher::addListener(const QJSValue& callback)
{
    const int id = m_nextListenerId++;
    m_listeners.insert(id, callback);
    return id;
}

void AppDispatcher::removeListener(int id)
{
    m_listeners.remove(id);
}

void AppDispatcher::dispatch(const QString& type, const QJSValue& message)
{
    m_queue.enqueue({type, message});
    // A dispatch from inside a handler only queues; the running loop takes it after the current
    // action.
    if (!m_fProcessing)
        processQueue();
}

void AppDispatcher::processQueue()
{
    m_fProcessing = true;
    while (!m_queue.isEmpty()) {
        const Action action = m_queue.dequeue();
        runPass(0, action.type, action.message);
    }
    m_fProcessing = false;
}

void AppDispatcher::passOn(int index, const QString& type, const QJSValue& message)
{
    // A middleware passing an action on later resumes it at once; what is
    // raised meanwhile still waits until it is done.
    const bool fResumed = !m_fProcessing;
    m_fProcessing = true;
    runPass(index, type, message);
    if (fResumed)
        processQueue();
}

void AppDispatcher::runPass(int index, const QString& type, const QJSValue& message)
{
    const QList<Middleware*> middlewares =
        m_pMiddlewareList ? m_pMiddlewareList->middlewares() : QList<Middleware*>();
    // Past the last middleware, or with no list, the action is delivered; with two middlewares,
    // index 2 delivers.
    if (index >= middlewares.size()) {
        deliver(type, message);
        return;
    }

    Middleware* pMiddleware = middlewares.at(index);
    QJSEngine* pEngine = qjsEngine(pMiddleware);
    if (!pEngine)
        pEngine = m_pEngine;
    QJSValue self = pEngine->toScriptValue(static_cast<QObject*>(pMiddleware));
    QJSValue result;
    QJSValue filter =
        pMiddleware->filterFunctionEnabled() ? self.property(type) : QJSValue(QJSValue::UndefinedValue);
    if (filter.isCallable())
        result = filter.callWithInstance(self, {message});
    else
        result = self.property(QStringLiteral("dispatch")).callWithInstance(self, {QJSValue(type), message});
    if (result.isError())
        ReportScriptError(result);
}

void AppDispatcher::deliver(const QString& type, const QJSValue& message)
{
    // Iterating a copy keeps listeners that add or remove listeners from disturbing this loop.
    const QList<QJSValue> listeners = m_listeners.values();
    for (QJSValue listener : listeners) {
        const QJSValue result = listener.call({QJSValue(type), message});
        if (result.isError())
            ReportScriptError(result);
    }
    emit dispatched(type, message);
}
