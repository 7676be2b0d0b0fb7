#pragma once

#include <AppDispatcher.h>
#include <QFActionCreator.h>
#include <QFStore.h>

#include <QJSValue>
#include <QObject>
#include <QStringList>

#include <functional>
#include <ostream>

inline void PrintTo(const QString& szText, std::ostream* pStream)
{
    *pStream << '"' << szText.toStdString() << '"';
}

// Actions of the tests; each signal raises the action of its name.
class TestActions : public QFActionCreator
{
    Q_OBJECT

signals:
    void none();
    void text(QString szManifestUuid);
    void pair(QString serialNum, bool select);
    void files(QStringList fileUrlStrings);
    void object(QObject* pStore);
    void a();
    void b();
    void c();
    void d();
    void drop();
    void late();
    void held();
    void follow();
    void bad();
    void after();
};

// Writes what happens, in order, into one shared log.
class Probe : public QObject
{
    Q_OBJECT

public:
    explicit Probe(QStringList* pLog)
        : m_pLog(pLog)
    {
    }

    Q_INVOKABLE void log(const QString& szEntry) { m_pLog->append(szEntry); }

private:
    QStringList* m_pLog;
};

// A store that logs each action it handles as "name:type" and may react to it.
class RecordingStore : public QFStore
{
    Q_OBJECT

public:
    using Handler = std::function<void(const QString& type, const QJSValue& message)>;

    RecordingStore(const QString& szName, QStringList* pLog, QObject* parent = nullptr)
        : QFStore(parent)
        , m_szName(szName)
        , m_pLog(pLog)
    {
        connect(this, &QFStore::dispatched, this, &RecordingStore::onDispatched);
    }

    Handler handler;
    QJSValue lastMessage;

private slots:
    void onDispatched(const QString& type, const QJSValue& message)
    {
        m_pLog->append(m_szName + ':' + type);
        lastMessage = message;
        if (handler)
            handler(type, message);
    }

private:
    QString m_szName;
    QStringList* m_pLog;
};

// A recording store with filter functions for the actions a and text.
class FilteringStore : public RecordingStore
{
    Q_OBJECT

public:
    FilteringStore(const QString& szName, QStringList* pLog, QObject* parent = nullptr)
        : RecordingStore(szName, pLog, parent)
        , m_szName(szName)
        , m_pLog(pLog)
    {
    }

public slots:
    void a() { m_pLog->append(m_szName + " filter:a"); }
    void text(const QJSValue& message)
    {
        m_pLog->append(m_szName + " filter:text " + message.property(QStringLiteral("szManifestUuid")).toString());
    }

private:
    QString m_szName;
    QStringList* m_pLog;
};
