#pragma once

#include <QJSValue>
#include <QObject>
#include <QPointer>

class MiddlewareList;

// One step of a MiddlewareList. QML overrides dispatch(type, message) and
// calls next(type, message), at once or later, to pass the action on; an
// action it never passes on ends here.
class Middleware : public QObject
{
    Q_OBJECT

public:
    explicit Middleware(QObject* parent = nullptr);

    Q_INVOKABLE virtual void dispatch(const QString& type, const QJSValue& message = QJSValue());
    Q_INVOKABLE void next(const QString& type, const QJSValue& message = QJSValue());

private:
    friend class MiddlewareList;

    QPointer<MiddlewareList> m_pList;
};
