/*
 * Collects Qt messages: the constructor picks the message type, clears the list and installs a
 * static handler, and the destructor puts back the previous handler. Qt takes a plain function
 * pointer, so the type and list are statics shared by every instance, and a new collector resets
 * what an earlier one gathered.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace ORV::TestSupport {

// Collects Qt's messages of one kind, from any thread, while it lives.
class MessageCollector
{
public:
    explicit MessageCollector(QtMsgType type)
    {
        Type() = type;
        Messages().clear();
        // The previous handler is kept so the destructor can restore it.
        m_previous = qInstallMessageHandler(&MessageCollector::Collect);
    }
    ~MessageCollector() { qInstallMessageHandler(m_previous); }
    MessageCollector(const MessageCollector&) = delete;
    MessageCollector& operator=(const MessageCollector&) = delete;

    QStringList Taken() const
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return Messages();
    }

private:
    static void Collect(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        // The type is compared under the lock because the constructor writes it.
        if (type == Type()) {
            Messages().append(message);
        }
    }
    // A standard mutex, which ThreadSanitizer sees, unlike Qt's.
    static std::mutex& Mutex()
    {
        // Function-local statics are initialised once on first use, which C++ makes thread-safe.
        static std::mutex mutex;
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
