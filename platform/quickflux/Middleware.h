#pragma once

#include <QJSValue>
#include <QObject>
#include <QPointer>

class MiddlewareList;

// One step of a MiddlewareList. QML overrides dispatch(type, message) and
// calls next(type, message), at once or later, to pass the action on; an
// action it never passes on ends here. With filter functions enabled, an
// action whose type names a function of the middleware goes to that function
// with its message instead of to dispatch.
class Middleware : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool filterFunctionEnabled READ filterFunctionEnabled WRITE setFilterFunctionEnabled NOTIFY
                   filterFunctionEnabledChanged)

public:
    explicit Middleware(QObject* parent = nullptr);

    bool filterFunctionEnabled() const;
    void setFilterFunctionEnabled(bool fEnabled);

    Q_INVOKABLE virtual void dispatch(const QString& type, const QJSValue& message = QJSValue());
    Q_INVOKABLE void next(const QString& type, const QJSValue& message = QJSValue());

signals:
    void filterFunctionEnabledChanged();

private:
    friend class MiddlewareList;

    QPointer<MiddlewareList> m_pList;
    bool m_fFilterFunctionEnabled = false;
};
