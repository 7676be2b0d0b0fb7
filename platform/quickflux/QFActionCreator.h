#pragma once

#include "AppDispatcher.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

// Turns each signal of a subclass into an action: the type is the signal's
// name, the message an object keyed by its parameter names. Emissions go
// nowhere until a dispatcher is set; made in QML, it takes its engine's
// dispatcher when the component is complete.
class QFActionCreator : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(AppDispatcher* dispatcher READ dispatcher WRITE setDispatcher NOTIFY dispatcherChanged)

public:
    explicit QFActionCreator(QObject* parent = nullptr);

    AppDispatcher* dispatcher() const;
    void setDispatcher(AppDispatcher* pDispatcher);

    void classBegin() override;
    void componentComplete() override;

signals:
    void dispatcherChanged();

private:
    void installForwarders();

    QPointer<AppDispatcher> m_pDispatcher;
    bool m_fForwardersInstalled = false;
};
