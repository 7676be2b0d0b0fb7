#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaMethod>
#include <QObject>

class QFActionCreator;

// Receives one signal of an action creator through a slot of its own meta
// call, whatever the signal's parameters, and dispatches it as an action.
class ActionForwarder : public QObject
{
public:
    ActionForwarder(QFActionCreator* pCreator, const QMetaMethod& signal);

    int qt_metacall(QMetaObject::Call call, int id, void** args) override;

private:
    void forward(void** args) const;

    QFActionCreator* m_pCreator;
    QString m_type;
    QList<QByteArray> m_aParameterNames;
    QList<int> m_aParameterTypes;
};
