#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace ORV::TestSupport {

// Collects Qt's messages of one kind, from any thread, while it lives.
class MessageCollector
{
public:
    explicit MessageCollector(QtMsgType type)
    {
        Type() = type;
        Messages().clear();
        m_previous = qInstallMessageHandler(&MessageCollector::Collect);
    }
    ~MessageCollector() { qInstallMessageHandler(m_previous); }
    MessageCollector(const MessageCollector&) = delete;
    MessageCollector& operator=(const MessageCollector&) = delete;

    QStringList Taken() const
    {
        QMutexLocker lock(&Mutex());
        return Messages();
    }

private:
    static void Collect(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        QMutexLocker lock(&Mutex());
        if (type == Type()) {
            Messages().append(message);
        }
    }
    static QMutex& Mutex()
    {
        static QMutex mutex;
        return mutex;
    }
    static QStringList& Messages()
    {
        static QStringList messages;
        return messages;
    }
    static QtMsgType& Type()
    {
        static QtMsgType type = QtInfoMsg;
        return type;
    }

    QtMessageHandler m_previous = nullptr;
};

} // namespace ORV::TestSupport
