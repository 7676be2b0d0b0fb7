/*
 * Checks that the action creator is a single parentless instance, and that its signals have the
 * expected names, parameter names and types in declaration order. It checks that the action-type
 * object shows the same texts as writable properties without notify signals, and that a write
 * replaces the shared text. Last, it binds a store to the creator and checks that each signal is
 * dispatched under its type text, with a message whose keys are the signal's parameter names. A
 * single table of signal cases drives the signal and dispatch tests.
 */
#include <AppActionCreator.h>
#include <AppActionTypes.h>
#include <AppDispatcher.h>
#include <QFStore.h>

#include <QJSValueIterator>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Lets gtest print QString values as quoted text in failure messages, not as raw bytes.
inline void PrintTo(const QString& szText, std::ostream* pStream)
{
    *pStream << '"' << szText.toStdString() << '"';
}

using namespace ORV;

namespace {

// Returns the names of the object's properties in the order the iterator gives them, so a
// message's keys can be compared as a list.
QStringList Keys(const QJSValue& object)
{
    QStringList keys;
    QJSValueIterator it(object);
    while (it.hasNext()) {
        it.next();
        keys.append(it.name());
    }
    return keys;
}

// One signal's expected name, parameter names and metatypes, the shared type text it should
// dispatch under, and a call that emits it.
struct SignalCase
{
    QString name;
    QStringList parameterNames;
    QList<int> parameterTypes;
    // A pointer rather than a copy, so the dispatch test sees the text as it stands when it runs.
    const QString* pType;
    std::function<void(AppActionCreator*)> raise;
};

const QList<SignalCase>& Signals()
{
    // A static object, so the pointer passed by SyncRequest stays valid for every test in the run.
    static const QObject store;
    // Listed in the creator's signal declaration order, which the signal test compares position by
    // position.
    static const QList<SignalCase> cases = {
        {"RefreshDevices", {}, {}, &ActionType::RefreshDevices, [](AppActionCreator* p) { emit p->RefreshDevices(); }},
        {"StartUpload", {"szManifestUuid"}, {QMetaType::QString}, &ActionType::StartUpload,
         [](AppActionCreator* p) { emit p->StartUpload("uuid"); }},
        {"StartApp", {}, {}, &ActionType::StartApp, [](AppActionCreator* p) { emit p->StartApp(); }},
        {"SelectForUpload", {"serialNum", "select"}, {QMetaType::QString, QMetaType::Bool}, &ActionType::SelectForUpload,
         [](AppActionCreator* p) { emit p->SelectForUpload("17", true); }},
        {"SelectAllForUpload", {"select"}, {QMetaType::Bool}, &ActionType::SelectAllForUpload,
         [](AppActionCreator* p) { emit p->SelectAllForUpload(false); }},
        {"ImportFirwarePackets", {"fileUrlStrings"}, {QMetaType::QStringList}, &ActionType::ImportFirwarePackets,
         [](AppActionCreator* p) { emit p->ImportFirwarePackets({"file:///x.fpk"}); }},
        {"DeleteFirmwarePacket", {"manifestUuid"}, {QMetaType::QString}, &ActionType::DeleteFirmwarePacket,
         [](AppActionCreator* p) { emit p->DeleteFirmwarePacket("uuid"); }},
        {"SyncRequest", {"pStore"}, {QMetaType::QObjectStar}, &ActionType::SyncRequest,
         [](AppActionCreator* p) { emit p->SyncRequest(const_cast<QObject*>(&store)); }},
        {"CheckForAppUpdate", {}, {}, &ActionType::CheckForAppUpdate, [](AppActionCreator* p) { emit p->CheckForAppUpdate(); }},
        {"StartAppUpdate", {}, {}, &ActionType::StartAppUpdate, [](AppActionCreator* p) { emit p->StartAppUpdate(); }},
        {"NotifyAppUpdateAvailable", {}, {}, &ActionType::NotifyAppUpdateAvailable,
         [](AppActionCreator* p) { emit p->NotifyAppUpdateAvailable(); }},
    };
    return cases;
}

} // namespace

TEST(ActionVocabularyTest, CreatorIsOneInstanceWithoutParent)
{
    AppActionCreator* pCreator = AppActionCreator::Instance();
    ASSERT_NE(pCreator, nullptr);
    EXPECT_EQ(AppActionCreator::Instance(), pCreator);
    // The test expects no parent, so nothing else owns the creator.
    EXPECT_EQ(pCreator->parent(), nullptr);
}

TEST(ActionVocabularyTest, CreatorHasTheElevenSignalsInOrder)
{
    const QMetaObject& meta = AppActionCreator::staticMetaObject;
    QList<QMetaMethod> signalList;
    // Starting at methodOffset skips QObject's own signals, so only the creator's count.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).methodType() == QMetaMethod::Signal)
            signalList.append(meta.method(i));
    }
    // The table must hold exactly one case per signal, in the same order.
    ASSERT_EQ(signalList.size(), Signals().size());
    for (int i = 0; i < signalList.size(); ++i) {
        const SignalCase& expected = Signals().at(i);
        SCOPED_TRACE(expected.name.toStdString());
        EXPECT_EQ(QString::fromLatin1(signalList.at(i).name()), expected.name);
        QStringList names;
        QList<int> types;
        for (int p = 0; p < signalList.at(i).parameterCount(); ++p) {
            names.append(QString::fromLatin1(signalList.at(i).parameterNames().at(p)));
            types.append(signalList.at(i).parameterType(p));
        }
        EXPECT_EQ(names, expected.parameterNames);
        EXPECT_EQ(types, expected.parameterTypes);
    }
}

TEST(ActionVocabularyTest, TypesShowTheElevenTextsInOrder)
{
    // This order differs from the signal order; it follows the property declarations of the types
    // object.
    const QStringList order = {"RefreshDevices", "StartUpload", "SelectForUpload", "SelectAllForUpload",
                               "ImportFirwarePackets", "DeleteFirmwarePacket", "StartApp", "CheckForAppUpdate",
                               "StartAppUpdate", "SyncRequest", "NotifyAppUpdateAvailable"};
    AppActionTypes types;
    const QMetaObject& meta = AppActionTypes::staticMetaObject;
    // Starting at propertyOffset excludes inherited properties such as objectName.
    ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), order.size());
    for (int i = 0; i < order.size(); ++i) {
        const QMetaProperty property = meta.property(meta.propertyOffset() + i);
        SCOPED_TRACE(order.at(i).toStdString());
        EXPECT_EQ(QString::fromLatin1(property.name()), order.at(i));
        EXPECT_TRUE(property.isWritable());
        EXPECT_FALSE(property.hasNotifySignal());
        // Each property's default value is its own name.
        EXPECT_EQ(property.read(&types).toString(), order.at(i));
    }
}

TEST(ActionVocabularyTest, WritingATypeReplacesTheSharedText)
{
    AppActionTypes types;
    QJSEngine engine;
    // Exposes the types object to script under the name ActionTypes, the way a script would reach
    // it.
    engine.globalObject().setProperty("ActionTypes", engine.toScriptValue(static_cast<QObject*>(&types)));
    EXPECT_EQ(engine.evaluate("ActionTypes.StartApp").toString(), "StartApp");

    engine.evaluate("ActionTypes.StartApp = 'Begin'");
    // The write through script changes the shared ActionType text, and a newly made types object
    // reads the same value.
    EXPECT_EQ(ActionType::StartApp, "Begin");
    EXPECT_EQ(AppActionTypes().GetStartApp(), "Begin");

    // Restores the default so later tests that compare type texts see the original text.
    types.SetStartApp("StartApp");
    EXPECT_EQ(ActionType::StartApp, "StartApp");
}

TEST(ActionVocabularyTest, EachSignalRaisesTheActionOfItsTypeText)
{
    QQmlEngine engine;
    AppActionCreator* pCreator = AppActionCreator::Instance();
    // The creator needs a dispatcher before its signals can reach the store.
    pCreator->setDispatcher(AppDispatcher::instance(&engine));
    QFStore store;
    store.bind(pCreator);
    QString type;
    QJSValue message;
    // Records the last dispatched type and message so each case can inspect them.
    QObject::connect(&store, &QFStore::dispatched, [&](const QString& t, const QJSValue& m) {
        type = t;
        message = m;
    });

    for (const SignalCase& c : Signals()) {
        SCOPED_TRACE(c.name.toStdString());
        // Cleared first, so a type left over from an earlier case cannot satisfy this one.
        type.clear();
        c.raise(pCreator);
        EXPECT_EQ(type, *c.pType);
        // The type text must also equal the signal's name, which holds only while the text is the
        // default.
        EXPECT_EQ(type, c.name);
        EXPECT_EQ(Keys(message), c.parameterNames);
    }
}
