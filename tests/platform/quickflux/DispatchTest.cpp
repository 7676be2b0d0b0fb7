/*
 * Tests the QuickFlux dispatch path. Signals of action creators become (type, message) actions
 * that pass through the engine's AppDispatcher, QML middlewares, listeners and a tree of stores.
 * The fixture exposes a TestActions creator and a Probe to QML, binds the creator to the engine's
 * dispatcher, and binds a root RecordingStore to it. Every participant appends "name:type" to one
 * shared log, so each test checks delivery order by comparing that log. Middlewares load from
 * inline QML or from files into a MiddlewareList applied to the creator. A message handler can
 * capture Qt log output; TearDown removes it.
 */
#include "FluxTestObjects.h"

#include <AppDispatcher.h>
#include <Middleware.h>
#include <MiddlewareList.h>
#include <QuickFlux.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJSValueIterator>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The list that CaptureMessage appends to. While null, captured messages are dropped.
// CaptureMessages sets it and TearDown clears it.
QStringList* g_pMessages = nullptr;

// Keeps only the text of each message; its type and source context are ignored.
void CaptureMessage(QtMsgType, const QMessageLogContext&, const QString& szMessage)
{
    if (g_pMessages)
        g_pMessages->append(szMessage);
}

// Sorting makes the comparison independent of the order in which the object's properties
// enumerate.
QStringList Keys(const QJSValue& object)
{
    QStringList keys;
    QJSValueIterator it(object);
    while (it.hasNext()) {
        it.next();
        keys.append(it.name());
    }
    keys.sort();
    return keys;
}

class DispatchTest : public ::testing::Test
{
protected:
    // Registered once for the suite, before any test compiles QML that imports QuickFlux.
    static void SetUpTestSuite() { registerQuickFluxQmlTypes(); }

    void SetUp() override
    {
        // QML middlewares call actions.b() and probe.log(...) by these names, so the names must
        // exist before any component is created.
        engine.rootContext()->setContextProperty(QStringLiteral("actions"), &actions);
        engine.rootContext()->setContextProperty(QStringLiteral("probe"), &probe);
        // The creator gets the engine's dispatcher before root binds to it. Root then receives
        // every action the creator raises from the first test step.
        actions.setDispatcher(dispatcher);
        root.bind(&actions);
    }

    void TearDown() override
    {
        // Restores Qt's default handler so capture never leaks into the next test.
        qInstallMessageHandler(nullptr);
        g_pMessages = nullptr;
    }

    // A MiddlewareList applied to `actions`, holding the given middlewares.
    void LoadMiddlewares(const QByteArray& middlewares)
    {
        // The file URL gives script errors a file name and line. "Middlewares.qml:6" in
        // ScriptErrorEndsOnlyThatAction is the "if (type === 'bad')" line: two imports, the
        // MiddlewareList line, then the middleware's three lines.
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\nimport QuickFlux 1.1\n"
                          "MiddlewareList { applyTarget: actions\n" + middlewares + "\n}",
                          QUrl(QStringLiteral("file:///test/Middlewares.qml")));
        // The fixture owns the created list. Resetting it destroys the list, and
        // WithoutMiddlewareListActionsAreDeliveredDirectly relies on that.
        list.reset(component.create());
        ASSERT_TRUE(list) << component.errorString().toStdString();
    }

    // Runs the event loop until the log holds the entry, at most two seconds.
    bool WaitForLog(const QString& szEntry)
    {
        QElapsedTimer timer;
        timer.start();
        // Events are processed in slices of at most 10 ms, so QML Timers can fire while the loop
        // waits.
        while (!log.contains(szEntry) && timer.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Returns false if the entry never appeared within the two seconds.
        return log.contains(szEntry);
    }

    void CaptureMessages()
    {
        g_pMessages = &messages;
        qInstallMessageHandler(CaptureMessage);
    }

    // Members are destroyed in reverse order. The middleware list therefore goes first, then the
    // stores, the creator and finally the engine. The engine must come first because the
    // dispatcher is looked up from it.
    QQmlEngine engine;
    AppDispatcher* dispatcher = AppDispatcher::instance(&engine);
    TestActions actions;
    QStringList log;
    QStringList messages;
    // Probe and root take the log's address, so log must be declared above them.
    Probe probe{&log};
    RecordingStore root{QStringLiteral("root"), &log};
    QScopedPointer<QObject> list;
};

// A passing middleware that logs under its name.
QByteArray PassingMiddleware(const char* szName)
{
    // For PassingMiddleware("m2") and action a, the middleware logs "m2:a" and passes the action
    // on unchanged.
    return QByteArray("Middleware { function dispatch(type, message) { probe.log('") + szName
        + ":' + type); next(type, message) } }\n";
}

} // namespace

// A creator without a dispatcher sends its signals nowhere, even to a store bound to it.
TEST_F(DispatchTest, EmissionsBeforeBindingGoNowhere)
{
    TestActions unbound;
    RecordingStore store(QStringLiteral("store"), &log);
    store.bind(&unbound);
    emit unbound.a();
    emit unbound.pair(QStringLiteral("7"), true);
    EXPECT_TRUE(log.isEmpty());

    // The store follows the creator to the dispatcher it gets later; nothing
    // raised before is replayed.
    unbound.setDispatcher(dispatcher);
    EXPECT_TRUE(log.isEmpty());
    emit unbound.b();
    // The store bound to the creator before it had a dispatcher now receives b, as root does.
    EXPECT_EQ(log, QStringList({"root:b", "store:b"}));
}

// A store receives only actions raised after it binds.
TEST_F(DispatchTest, StoreBoundBeforeNoActionBeforeBind)
{
    RecordingStore late(QStringLiteral("late"), &log);
    emit actions.a();
    late.bind(&actions);
    emit actions.b();
    EXPECT_EQ(log, QStringList({"root:a", "root:b", "late:b"}));
}

// A creator built in QML gets its engine's dispatcher without setDispatcher. Its signal's
// parameter names become the message keys.
TEST_F(DispatchTest, CreatorMadeInQmlTakesItsEnginesDispatcher)
{
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.15\nimport QuickFlux 1.1\n"
                      "ActionCreator { signal greet(string greeting, int times)\n"
                      "  function send() { greet('hello', 3) } }",
                      QUrl());
    QScopedPointer<QObject> creator(component.create());
    ASSERT_TRUE(creator) << component.errorString().toStdString();
    EXPECT_EQ(qobject_cast<QFActionCreator*>(creator.data())->dispatcher(), dispatcher);

    // send() emits greet('hello', 3), which arrives at root as action type "greet".
    QMetaObject::invokeMethod(creator.data(), "send");
    ASSERT_EQ(log, QStringList({"root:greet"}));
    EXPECT_EQ(Keys(root.lastMessage), QStringList({"greeting", "times"}));
    EXPECT_EQ(root.lastMessage.property("greeting").toString(), "hello");
    EXPECT_EQ(root.lastMessage.property("times").toInt(), 3);
}

TEST_F(DispatchTest, DispatcherIsOnePerEngine)
{
    QQmlEngine other;
    EXPECT_EQ(AppDispatcher::instance(&engine), dispatcher);
    EXPECT_NE(AppDispatcher::instance(&other), dispatcher);
    EXPECT_EQ(AppDispatcher::instance(&other)->engine(), &other);
    // A null engine gives no dispatcher.
    EXPECT_EQ(AppDispatcher::instance(nullptr), nullptr);
}

// For pair("17", true), the keys are the parameter names serialNum and select. They are sorted as
// "select", "serialNum", and each keeps its JS type.
TEST_F(DispatchTest, MessageKeysAreTheSignalsParameterNames)
{
    QObject target;
    struct Case
    {
        const char* szName;
        std::function<void()> raise;
        QString type;
        QStringList keys;
        std::function<void(const QJSValue&)> check;
    };
    const std::vector<Case> cases = {
        {"no parameter", [&] { emit actions.none(); }, "none", {}, [](const QJSValue& m) {
             EXPECT_TRUE(m.isObject());
         }},
        {"text", [&] { emit actions.text("1234-abcd"); }, "text", {"szManifestUuid"}, [](const QJSValue& m) {
             EXPECT_TRUE(m.property("szManifestUuid").isString());
             EXPECT_EQ(m.property("szManifestUuid").toString(), "1234-abcd");
         }},
        {"text and flag", [&] { emit actions.pair("17", true); }, "pair", {"select", "serialNum"},
         [](const QJSValue& m) {
             EXPECT_TRUE(m.property("serialNum").isString());
             EXPECT_EQ(m.property("serialNum").toString(), "17");
             EXPECT_TRUE(m.property("select").isBool());
             EXPECT_TRUE(m.property("select").toBool());
         }},
        {"list of texts", [&] { emit actions.files({"file:///a.fpk", "file:///b.fpk"}); }, "files",
         {"fileUrlStrings"}, [](const QJSValue& m) {
             const QJSValue files = m.property("fileUrlStrings");
             EXPECT_TRUE(files.isArray());
             EXPECT_EQ(files.property("length").toInt(), 2);
             EXPECT_EQ(files.property(0).toString(), "file:///a.fpk");
             EXPECT_EQ(files.property(1).toString(), "file:///b.fpk");
         }},
        {"empty list", [&] { emit actions.files({}); }, "files", {"fileUrlStrings"}, [](const QJSValue& m) {
             EXPECT_TRUE(m.property("fileUrlStrings").isArray());
             EXPECT_EQ(m.property("fileUrlStrings").property("length").toInt(), 0);
         }},
        {"object", [&] { emit actions.object(&target); }, "object", {"pStore"}, [&](const QJSValue& m) {
             EXPECT_TRUE(m.property("pStore").isQObject());
             EXPECT_EQ(m.property("pStore").toQObject(), &target);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        log.clear();
        root.lastMessage = QJSValue();
        c.raise();
        ASSERT_EQ(log, QStringList({"root:" + c.type}));
        EXPECT_EQ(Keys(root.lastMessage), c.keys);
        c.check(root.lastMessage);
    }

    // Wrapping the object for the message leaves it ours: the collector never deletes it.
    EXPECT_EQ(QQmlEngine::objectOwnership(&target), QQmlEngine::CppOwnership);
    root.lastMessage = QJSValue();
    // Dropping the message, collecting garbage and running deferred deletes gives the engine every
    // chance to delete the wrapped object. target lives on the stack, so a delete here would
    // crash.
    engine.collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(target.parent(), nullptr);
}

// Actions raised inside a store handler wait until the current action has reached every store,
// then run in the order raised. Trace: child:a raises b and c, logs "raised b, c", then root:a.
// Next, child:b raises d, which queues behind c.
TEST_F(DispatchTest, ActionsRaisedInAStoreHandlerRunAfterItInOrder)
{
    RecordingStore child(QStringLiteral("child"), &log, &root);
    child.handler = [&](const QString& type, const QJSValue&) {
        if (type == "a") {
            emit actions.b();
            emit actions.c();
            log.append("raised b, c");
        } else if (type == "b") {
            emit actions.d();
        }
    };
    emit actions.a();
    EXPECT_EQ(log, QStringList({"child:a", "raised b, c", "root:a", "child:b", "root:b", "child:c", "root:c",
                                "child:d", "root:d"}));
}

// Actions raised inside a middleware also wait until the current action has been delivered. Each
// then passes through every middleware from the start.
TEST_F(DispatchTest, ActionsRaisedInAMiddlewarePassRunAfterIt)
{
    LoadMiddlewares("Middleware { function dispatch(type, message) {\n"
                    "  probe.log('m1:' + type)\n"
                    "  if (type === 'a') { actions.b(); actions.c() }\n"
                    "  next(type, message) } }\n"
                    + PassingMiddleware("m2"));
    emit actions.a();
    EXPECT_EQ(log, QStringList({"m1:a", "m2:a", "root:a", "m1:b", "m2:b", "root:b", "m1:c", "m2:c", "root:c"}));
}

// A middleware that returns without calling next ends the action. drop reaches m2 and goes no
// further.
TEST_F(DispatchTest, MiddlewaresRunInDeclarationOrderAndStopWithoutNext)
{
    LoadMiddlewares(PassingMiddleware("m1")
                    + "Middleware { function dispatch(type, message) {\n"
                      "  probe.log('m2:' + type)\n"
                      "  if (type === 'drop') return\n"
                      "  if (type === 'text') { next('pair', { serialNum: message.szManifestUuid, select: true }); return }\n"
                      "  next(type, message) } }\n"
                    + PassingMiddleware("m3"));
    emit actions.a();
    EXPECT_EQ(log, QStringList({"m1:a", "m2:a", "m3:a", "root:a"}));

    log.clear();
    emit actions.drop();
    EXPECT_EQ(log, QStringList({"m1:drop", "m2:drop"}));

    // What a middleware passes on, under another type and message, is what the rest sees.
    log.clear();
    emit actions.text(QStringLiteral("42"));
    // m3 and root see what m2 passed on, pair with serialNum "42", not the text action that was
    // raised.
    EXPECT_EQ(log, QStringList({"m1:text", "m2:text", "m3:pair", "root:pair"}));
    EXPECT_EQ(root.lastMessage.property("serialNum").toString(), "42");
    EXPECT_TRUE(root.lastMessage.property("select").toBool());
}

TEST_F(DispatchTest, NextCalledLaterDeliversAtOnce)
{
    // Both middlewares hold certain actions and pass them on later from a Timer: m1 holds "held",
    // and m2 holds "late" and passes it with an empty message.
    LoadMiddlewares("Middleware { id: first; property var heldMessage\n"
                    "  function dispatch(type, message) {\n"
                    "    probe.log('m1:' + type)\n"
                    "    if (type === 'held') { heldMessage = message; heldTimer.start(); return }\n"
                    "    next(type, message) }\n"
                    "  property Timer heldTimer: Timer { interval: 20\n"
                    "    onTriggered: { first.next('held', first.heldMessage); probe.log('m1 passed held') } } }\n"
                    "Middleware { id: last\n"
                    "  function dispatch(type, message) {\n"
                    "    probe.log('m2:' + type)\n"
                    "    if (type === 'late') { lateTimer.start(); return }\n"
                    "    next(type, message) }\n"
                    "  property Timer lateTimer: Timer { interval: 20\n"
                    "    onTriggered: { last.next('late', {}); probe.log('m2 passed late') } } }\n");
    RecordingStore child(QStringLiteral("child"), &log, &root);
    child.handler = [&](const QString& type, const QJSValue&) {
        if (type == "late")
            emit actions.follow();
    };

    emit actions.late();
    // Right after the emit, the action has stopped at m2 and no store has seen it.
    EXPECT_EQ(log, QStringList({"m1:late", "m2:late"}));
    ASSERT_TRUE(WaitForLog("m2 passed late"));
    // Delivered inside the later next(), past no middleware again; what the
    // delivery raised still went after it, through the whole pass.
    EXPECT_EQ(log, QStringList({"m1:late", "m2:late", "child:late", "root:late", "m1:follow", "m2:follow",
                                "child:follow", "root:follow", "m2 passed late"}));

    log.clear();
    emit actions.held();
    // held stops at m1, so m2 sees it only when m1's timer calls next.
    EXPECT_EQ(log, QStringList({"m1:held"}));
    ASSERT_TRUE(WaitForLog("m1 passed held"));
    EXPECT_EQ(log, QStringList({"m1:held", "m2:held", "child:held", "root:held", "m1 passed held"}));
}

TEST_F(DispatchTest, ChildStoresThenParentDepthFirstInChildOrder)
{
    // The program's tree: AppStore with DeviceStoreRoot (holding DeviceStore),
    // then FwPackageStore.
    RecordingStore deviceRoot(QStringLiteral("deviceRoot"), &log, &root);
    RecordingStore device(QStringLiteral("device"), &log, &deviceRoot);
    QObject plain(&root);
    // underPlain never appears in the log: a store under a plain QObject that is not a store is
    // not reached.
    RecordingStore underPlain(QStringLiteral("underPlain"), &log, &plain);
    RecordingStore packages(QStringLiteral("packages"), &log, &root);

    std::unique_ptr<RecordingStore> added;
    device.handler = [&](const QString& type, const QJSValue&) {
        // The store added while a is being delivered does not get a. It gets b, after packages,
        // because it is root's last child.
        if (type == "a")
            added = std::make_unique<RecordingStore>(QStringLiteral("added"), &log, &root);
    };

    emit actions.a();
    EXPECT_EQ(log, QStringList({"device:a", "deviceRoot:a", "packages:a", "root:a"}));

    log.clear();
    emit actions.b();
    EXPECT_EQ(log, QStringList({"device:b", "deviceRoot:b", "packages:b", "added:b", "root:b"}));
}

TEST_F(DispatchTest, StoreDeletedDuringTheWalkIsSkipped)
{
    auto* pFirst = new RecordingStore(QStringLiteral("first"), &log, &root);
    auto* pSecond = new RecordingStore(QStringLiteral("second"), &log, &root);
    // pFirst's handler deletes pSecond before the walk reaches it, and second:a never appears.
    // pFirst itself stays owned by root.
    pFirst->handler = [&](const QString&, const QJSValue&) { delete pSecond; };
    emit actions.a();
    EXPECT_EQ(log, QStringList({"first:a", "root:a"}));
}

TEST_F(DispatchTest, RedispatchTargetsAfterChildrenBeforeTheStoreItself)
{
    RecordingStore child(QStringLiteral("child"), &log, &root);
    // target has no parent. It is reached only through root's redispatch targets, together with
    // its own children.
    RecordingStore target(QStringLiteral("target"), &log);
    RecordingStore targetChild(QStringLiteral("targetChild"), &log, &target);
    root.setRedispatchTargets({&target});
    emit actions.a();
    // The target's subtree runs after root's children and before root itself.
    EXPECT_EQ(log, QStringList({"child:a", "targetChild:a", "target:a", "root:a"}));
}

TEST_F(DispatchTest, StoreFilterFunctionsRunAfterTargetsBeforeDispatched)
{
    // FilteringStore logs "store filter:..." from its filter methods. As the log shows, it has one
    // for a and one for text but none for b.
    FilteringStore store(QStringLiteral("store"), &log, &root);
    RecordingStore child(QStringLiteral("child"), &log, &store);
    RecordingStore target(QStringLiteral("target"), &log);
    store.setRedispatchTargets({&target});

    // Off by default: the methods named after actions are left alone.
    emit actions.a();
    EXPECT_EQ(log, QStringList({"child:a", "target:a", "store:a", "root:a"}));

    log.clear();
    // Enabling the filter functions emits the change signal once.
    QSignalSpy changed(&store, &QFStore::filterFunctionEnabledChanged);
    store.setFilterFunctionEnabled(true);
    EXPECT_EQ(changed.count(), 1);
    emit actions.a();
    emit actions.text(QStringLiteral("42"));
    emit actions.b();
    // With filters enabled, each filter method runs after the targets and before the store's own
    // dispatched entry. text's method receives the message, so it logs "text 42".
    EXPECT_EQ(log, QStringList({"child:a", "target:a", "store filter:a", "store:a", "root:a", "child:text",
                                "target:text", "store filter:text 42", "store:text", "root:text", "child:b",
                                "target:b", "store:b", "root:b"}));
}

TEST_F(DispatchTest, MiddlewareFilterFunctionTakesTheActionNamedAfterIt)
{
    // With filterFunctionEnabled, an action that has a method of its name goes to that method
    // instead of dispatch. drop's method never calls next, so drop ends at m1.
    LoadMiddlewares("Middleware { filterFunctionEnabled: true\n"
                    "  function dispatch(type, message) { probe.log('m1:' + type); next(type, message) }\n"
                    "  function text(message) { probe.log('m1 text:' + message.szManifestUuid); next('text', message) }\n"
                    "  function drop(message) { probe.log('m1 drop') } }\n"
                    + PassingMiddleware("m2"));
    emit actions.text(QStringLiteral("42"));
    emit actions.a();
    emit actions.drop();
    EXPECT_EQ(log, QStringList({"m1 text:42", "m2:text", "root:text", "m1:a", "m2:a", "root:a", "m1 drop"}));

    log.clear();
    Middleware* pFirst = qobject_cast<MiddlewareList*>(list.data())->middlewares().first();
    ASSERT_TRUE(pFirst->filterFunctionEnabled());
    // Disabled again, text goes to dispatch as any other action does.
    pFirst->setFilterFunctionEnabled(false);
    emit actions.text(QStringLiteral("7"));
    EXPECT_EQ(log, QStringList({"m1:text", "m2:text", "root:text"}));
}

TEST_F(DispatchTest, ListenersAreCalledBeforeDispatched)
{
    // The listener is plain JS evaluated in the engine's global scope. It cannot see the QML
    // context properties, so probe is also set on the global object.
    engine.globalObject().setProperty("probe", engine.toScriptValue(static_cast<QObject*>(&probe)));
    const QJSValue listener = engine.evaluate("(function(type, message) { probe.log('listener:' + type) })");
    const int id = dispatcher->addListener(listener);
    emit actions.a();
    // Removing the listener by its id stops it: b reaches only root.
    dispatcher->removeListener(id);
    emit actions.b();
    EXPECT_EQ(log, QStringList({"listener:a", "root:a", "root:b"}));
}

TEST_F(DispatchTest, ScriptErrorEndsOnlyThatAction)
{
    LoadMiddlewares("Middleware { function dispatch(type, message) {\n"
                    "  probe.log('m1:' + type)\n"
                    "  if (type === 'bad') { actions.after(); noSuchFunction() }\n"
                    "  next(type, message) } }\n"
                    + PassingMiddleware("m2"));
    CaptureMessages();
    emit actions.bad();
    // The ReferenceError ends bad in m1, so m2 and root never see it. The after action raised
    // before the error still runs afterwards through every middleware.
    EXPECT_EQ(log, QStringList({"m1:bad", "m1:after", "m2:after", "root:after"}));
    ASSERT_EQ(messages.size(), 1);
    // A single warning names the error, the file and the line.
    EXPECT_TRUE(messages.first().contains("ReferenceError")) << messages.first().toStdString();
    EXPECT_TRUE(messages.first().contains("Middlewares.qml:6")) << messages.first().toStdString();

    log.clear();
    emit actions.a();
    // The next action passes normally, so the failed one left no state behind.
    EXPECT_EQ(log, QStringList({"m1:a", "m2:a", "root:a"}));
}

TEST_F(DispatchTest, WithoutMiddlewareListActionsAreDeliveredDirectly)
{
    LoadMiddlewares("Middleware { function dispatch(type, message) { probe.log('m1:' + type) } }\n");
    // Creating a list applied to actions attaches it to the creator's dispatcher.
    EXPECT_EQ(dispatcher->middlewareList(), list.data());
    emit actions.a();
    // The only middleware never calls next, so root gets nothing.
    EXPECT_EQ(log, QStringList({"m1:a"}));

    log.clear();
    list.reset();
    // Once the list is destroyed, the dispatcher delivers straight to the stores.
    emit actions.a();
    EXPECT_EQ(log, QStringList({"root:a"}));
}

TEST_F(DispatchTest, MiddlewareListFollowsTheCreatorToItsDispatcher)
{
    TestActions unbound;
    MiddlewareList middlewares;
    // Applied to a creator that has no dispatcher yet, the list attaches once the creator gets
    // one.
    middlewares.setApplyTarget(&unbound);
    EXPECT_EQ(dispatcher->middlewareList(), nullptr);
    unbound.setDispatcher(dispatcher);
    EXPECT_EQ(dispatcher->middlewareList(), &middlewares);

    // Applied to another dispatcher, it leaves the first one.
    QQmlEngine other;
    // The apply target can also be a dispatcher itself. Moving the list there detaches it from the
    // old dispatcher.
    middlewares.setApplyTarget(AppDispatcher::instance(&other));
    EXPECT_EQ(dispatcher->middlewareList(), nullptr);
    EXPECT_EQ(AppDispatcher::instance(&other)->middlewareList(), &middlewares);
}

TEST_F(DispatchTest, MiddlewaresInTheirOwnFilesAsTheProgramWritesThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The QFile closes when the lambda returns, so both files are complete on disk before the
    // component loads them.
    const auto write = [&](const QString& szName, const QByteArray& content) {
        QFile file(dir.filePath(szName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    // Like the program's dialogs: the action goes on from a handler of a nested object.
    write("Holder.qml", "import QtQml 2.15\nimport QuickFlux 1.1\n"
                        "Middleware { id: holder; property var held\n"
                        "  function dispatch(type, message) {\n"
                        "    probe.log('holder:' + type)\n"
                        "    if (type === 'held') { held = message; timer.start(); return }\n"
                        "    next(type, message) }\n"
                        "  property Timer timer: Timer { interval: 10; onTriggered: next('held', held) } }\n");
    write("main.qml", "import QtQml 2.15\nimport QuickFlux 1.1\n"
                      "MiddlewareList { applyTarget: actions\n  Holder {}\n  Middleware {}\n"
                      "  Middleware { function dispatch(type, message) { probe.log('last:' + type); next(type, message) } } }\n");
    QQmlComponent component(&engine, QUrl::fromLocalFile(dir.filePath("main.qml")));
    list.reset(component.create());
    ASSERT_TRUE(list) << component.errorString().toStdString();

    emit actions.a();
    EXPECT_EQ(log, QStringList({"holder:a", "last:a", "root:a"}));

    log.clear();
    emit actions.held();
    EXPECT_EQ(log, QStringList({"holder:held"}));
    // Holder's timer calls next unqualified from the nested Timer, and the action still reaches
    // last and root.
    ASSERT_TRUE(WaitForLog("root:held"));
    EXPECT_EQ(log, QStringList({"holder:held", "last:held", "root:held"}));
}
