/*
 * Prepares a QML engine for tests. The modules are registered and the fonts added first, then
 * InstallTestContext wires the action creator to the engine's dispatcher and places it, the action
 * types, the fake store, the fake version and the import fixture in the root context.
 */
#include "QmlTestContext.h"

#include "FakeAppStore.h"
#include "FakeAppVersion.h"
#include "ImportFixture.h"

#include <AppActionCreator.h>
#include <AppActionTypes.h>
#include <AppDispatcher.h>
#include <QSyncable.h>
#include <QuickFlux.h>

#include <QFontDatabase>
#include <QQmlContext>
#include <QQmlEngine>

namespace ORV::Test {

void RegisterQmlTypes()
{
    // Both registrations must happen before any QML file that imports these modules is loaded.
    registerQuickFluxQmlTypes();
    registerQSyncableQmlTypes();
}

void RegisterFonts()
{
    // The paths point into the compiled resources, so the fonts load from there and not from disk.
    for (const char* szPath : {":/Fonts/BankGothic-Regular.tff", ":/Fonts/OpenSans-Regular.ttf",
                               ":/Fonts/OpenSans-Bold.ttf", ":/Fonts/Play-Regular.ttf", ":/Fonts/Play-Bold.ttf",
                               ":/Fonts/Font Awesome 5 Free-Solid-900.otf"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(szPath));
}

void InstallTestContext(QQmlEngine* pEngine)
{
    // The action creator is a single instance, so each engine set up here points it at that
    // engine's dispatcher.
    AppActionCreator* pActions = AppActionCreator::Instance();
    pActions->setDispatcher(AppDispatcher::instance(pEngine));

    // With the engine as their parent, these objects are destroyed along with it.
    auto* pTypes = new AppActionTypes(pEngine);
    auto* pStore = new FakeAppStore(pEngine);
    auto* pVersion = new FakeAppVersion(pEngine);
    auto* pFixture = new ImportFixture(pEngine);
    pStore->bind(pActions);

    // Root-context properties are seen by every component the engine loads, so they have to be set
    // before the test QML is created.
    QQmlContext* pContext = pEngine->rootContext();
    pContext->setContextProperty(QStringLiteral("AppActions"), pActions);
    pContext->setContextProperty(QStringLiteral("ActionTypes"), pTypes);
    pContext->setContextProperty(QStringLiteral("AppStores"), pStore);
    pContext->setContextProperty(QStringLiteral("AppVersion"), pVersion);
    pContext->setContextProperty(QStringLiteral("importFixture"), pFixture);
}

} // namespace ORV::Test
