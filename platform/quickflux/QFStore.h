#pragma once

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointer>

// A store: dispatch() hands an action to its child stores (depth first, in
// child order), then to its redispatch targets, then, with filter functions
// enabled, to its method named after the type, then emits dispatched().
// bind() makes it the receiver of everything a dispatcher delivers.
class QFStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool filterFunctionEnabled READ filterFunctionEnabled WRITE setFilterFunctionEnabled NOTIFY
                   filterFunctionEnabledChanged)

public:
    explicit QFStore(QObject* parent = nullptr);

    bool filterFunctionEnabled() const;
    void setFilterFunctionEnabled(bool fEnabled);

    // Source: an action creator (its dispatcher, followed when it changes) or a dispatcher.
    Q_INVOKABLE void bind(QObject* pSource);

    QList<QFStore*> redispatchTargets() const;
    void setRedispatchTargets(const QList<QFStore*>& aTargets);

public slots:
    void dispatch(const QString& type, const QJSValue& message = QJSValue());

signals:
    void dispatched(const QString& type, const QJSValue& message);
    void filterFunctionEnabledChanged();

private:
    void connectDispatcher();
    void callFilterFunction(const QString& type, const QJSValue& message);

    QPointer<QObject> m_pSource;
    QMetaObject::Connection m_sourceConnection;
    QMetaObject::Connection m_dispatcherConnection;
    QList<QPointer<QFStore>> m_aRedispatchTargets;
    bool m_fFilterFunctionEnabled = false;
};
