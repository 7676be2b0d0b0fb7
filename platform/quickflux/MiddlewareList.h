/*
 * Declares the middleware list that QML fills through its default data property and that installs
 * itself on one dispatcher.
 */
#pragma once

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlListProperty>

class AppDispatcher;
class Middleware;

// The middlewares in front of a dispatcher, in declaration order. Setting
// applyTarget (an action creator or a dispatcher) installs the list on the
// target's dispatcher.
class MiddlewareList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* applyTarget READ applyTarget WRITE setApplyTarget NOTIFY applyTargetChanged)
    Q_PROPERTY(QQmlListProperty<QObject> data READ data)
    Q_CLASSINFO("DefaultProperty", "data")

public:
    explicit MiddlewareList(QObject* parent = nullptr);

    QObject* applyTarget() const;
    void setApplyTarget(QObject* pTarget);

    QQmlListProperty<QObject> data();
    QList<Middleware*> middlewares() const;

signals:
    void applyTargetChanged();

private:
    friend class Middleware;

    void install();
    // Called by a Middleware's next() with itself, to continue at the middleware after it.
    void passOn(Middleware* pFrom, const QString& type, const QJSValue& message);

    static void appendData(QQmlListProperty<QObject>* pList, QObject* pObject);
    static int countData(QQmlListProperty<QObject>* pList);
    static QObject* atData(QQmlListProperty<QObject>* pList, int index);
    static void clearData(QQmlListProperty<QObject>* pList);

    // These guarded pointers read as null once the target, the dispatcher or a child is deleted.
    QPointer<QObject> m_pTarget;
    // The connection to a creator's dispatcherChanged, kept so a new target can drop it.
    QMetaObject::Connection m_targetConnection;
    QPointer<AppDispatcher> m_pDispatcher;
    QList<QPointer<QObject>> m_data;
};
