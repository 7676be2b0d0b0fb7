#pragma once

#include <QJSValue>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QQueue>

class QJSEngine;
class Middleware;
class MiddlewareList;

// The dispatcher of one script engine. An action raised while another one is
// processed (its middleware pass and its delivery) waits in a queue, so every
// action is seen whole by the middlewares, the listeners and the stores.
class AppDispatcher : public QObject
{
    Q_OBJECT

public:
    // The engine's own dispatcher, made on first request and owned by the engine.
    static AppDispatcher* instance(QJSEngine* pEngine);

    QJSEngine* engine() const;

    // Actions pass this list before delivery; without one they are delivered directly.
    void setMiddlewareList(MiddlewareList* pList);
    MiddlewareList* middlewareList() const;

    // Script functions called with (type, message) at delivery, before dispatched().
    Q_INVOKABLE int addListener(const QJSValue& callback);
    Q_INVOKABLE void removeListener(int id);

public slots:
    void dispatch(const QString& type, const QJSValue& message = QJSValue());

signals:
    void dispatched(const QString& type, const QJSValue& message);

private:
    friend class MiddlewareList;

    struct Action
    {
        QString type;
        QJSValue message;
    };

    explicit AppDispatcher(QJSEngine* pEngine);

    void processQueue();
    // Continues an action at the middleware of that index; past the last one it
    // is delivered. Called from a middleware's next(), at once or later.
    void passOn(int index, const QString& type, const QJSValue& message);
    void runPass(int index, const QString& type, const QJSValue& message);
    void deliver(const QString& type, const QJSValue& message);

    QJSEngine* m_pEngine;
    QPointer<MiddlewareList> m_pMiddlewareList;
    QQueue<Action> m_queue;
    bool m_fProcessing = false;
    QMap<int, QJSValue> m_listeners;
    int m_nextListenerId = 1;
};
