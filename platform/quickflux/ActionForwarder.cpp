/*
 * Turns one signal of an action creator into a dispatched action with no slot declared for it. The
 * constructor connects the signal to the first method index past QObject's, qt_metacall catches
 * calls to that index, and forward() converts each raw argument into a script value. Each value is
 * keyed by the signal's parameter name and the whole object goes to the creator's current
 * dispatcher. String lists, QObject pointers, script values and variants are converted explicitly;
 * other types are wrapped in a QVariant first.
 */
#include "ActionForwarder.h"

#include "AppDispatcher.h"
#include "QFActionCreator.h"

#include <QJSEngine>
#include <QJSValue>
#include <QStringList>

namespace {

// The one slot of a forwarder, past those of QObject.
int ForwardSlot()
{
    // qt_metacall sees this index as id 0 once QObject::qt_metacall has subtracted its own
    // methods.
    return QObject::staticMetaObject.methodCount();
}

QJSValue ToScriptValue(QJSEngine* pEngine, int typeId, void* pData)
{
    if (typeId == QMetaType::QStringList) {
        // A real array, not a sequence wrapper, so isArray() holds for it.
        const QStringList& aTexts = *static_cast<const QStringList*>(pData);
        QJSValue array = pEngine->newArray(static_cast<uint>(aTexts.size()));
        for (int i = 0; i < aTexts.size(); ++i)
            array.setProperty(static_cast<quint32>(i), aTexts.at(i));
        return array;
    }
    if (QMetaType::typeFlags(typeId) & QMetaType::PointerToQObject) {
        // toScriptValue keeps the object's ownership as it is; newQObject would not.
        return pEngine->toScriptValue(*static_cast<QObject* const*>(pData));
    }
    if (typeId == qMetaTypeId<QJSValue>())
        return *static_cast<const QJSValue*>(pData);
    if (typeId == QMetaType::QVariant)
        return pEngine->toScriptValue(*static_cast<const QVariant*>(pData));
    if (typeId == QMetaType::UnknownType)
        return QJSValue();
    return pEngine->toScriptValue(QVariant(typeId, pData));
}

} // namespace

ActionForwarder::ActionForwarder(QFActionCreator* pCreator, const QMetaMethod& signal)
    : QObject(pCreator)
    , m_pCreator(pCreator)
    , m_type(QString::fromLatin1(signal.name()))
    , m_aParameterNames(signal.parameterNames())
{
    for (int i = 0; i < signal.parameterCount(); ++i)
        m_aParameterTypes.append(signal.parameterType(i));
    // A direct connection makes forward() run inside the emission, while args still points at the
    // signal's arguments.
    QMetaObject::connect(pCreator, signal.methodIndex(), this, ForwardSlot(), Qt::DirectConnection);
}

int ActionForwarder::qt_metacall(QMetaObject::Call call, int id, void** args)
{
    id = QObject::qt_metacall(call, id, args);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod)
        return id;
    if (id == 0)
        forward(args);
    // Subtracting one marks this class's single method as consumed, as the qt_metacall chain
    // expects.
    return id - 1;
}

void ActionForwarder::forward(void** args) const
{
    AppDispatcher* pDispatcher = m_pCreator->dispatcher();
    if (!pDispatcher)
        return;
    QJSEngine* pEngine = pDispatcher->engine();
    QJSValue message = pEngine->newObject();
    for (int i = 0; i < m_aParameterTypes.size(); ++i) {
        message.setProperty(QString::fromLatin1(m_aParameterNames.at(i)),
                            ToScriptValue(pEngine, m_aParameterTypes.at(i), args[i + 1]));
    }
    pDispatcher->dispatch(m_type, message);
}
