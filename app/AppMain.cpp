/*
 * Starts the program in a fixed order. It configures Qt before the application object exists,
 * registers the fonts, creates the stores and a firmware folder under Documents, builds the QML
 * window, then raises the first actions and runs the event loop. LoadMainWindow publishes the
 * action creator, the type texts, the root store and the version object as context properties
 * before loading main.qml. It binds the store to the creator only after loading.
 */
#include "AppMain.h"

#include "AppActionCreator.h"
#include "AppActionTypes.h"
#include "AppStore.h"
#include "AppVersion.h"

#include <AppDispatcher.h>
#include <QuickFlux.h>
#include <QSyncable.h>

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QStandardPaths>

namespace {

const QString FirmwareFolderPath =
    QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/ORV/Firmware");

const char* const FontFiles[] = {
    ":/Fonts/BankGothic-Regular.tff", ":/Fonts/OpenSans-Regular.ttf",
    ":/Fonts/OpenSans-Bold.ttf",      ":/Fonts/Play-Regular.ttf",
    ":/Fonts/Play-Bold.ttf",          ":/Fonts/Font Awesome 5 Free-Solid-900.otf",
};

} // namespace

void ORV::LoadMainWindow(QQmlApplicationEngine& engine, AppStore& appStore, AppActionTypes& actionTypes,
                         AppVersion& version)
{
    ORV::AppActionCreator* actions = ORV::AppActionCreator::Instance();
    // Set before anything is bound or loaded, so actions emitted from QML go to the dispatcher
    // tied to this engine.
    actions->setDispatcher(AppDispatcher::instance(&engine));

    QQmlContext* context = engine.rootContext();
    context->setContextProperty(QStringLiteral("AppActions"), actions);
    context->setContextProperty(QStringLiteral("ActionTypes"), &actionTypes);
    context->setContextProperty(QStringLiteral("AppStores"), &appStore);
    context->setContextProperty(QStringLiteral("AppVersion"), &version);
    engine.load(QUrl(QStringLiteral("qrc:/Application/main.qml")));

    // The stores receive dispatched actions only from this point on.
    appStore.bind(actions);
}

int ORV::AppMain(int argc, char* argv[])
{
    qputenv("QML_DISABLE_DISK_CACHE", "true");
    // The high-DPI attribute only takes effect if it is set before the QGuiApplication is
    // constructed.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QQuickStyle::setStyle(QStringLiteral("Material"));

    QGuiApplication app(argc, argv);
    AppVersion version;
    QCoreApplication::setOrganizationName(version.OrganizationName());
    // A font that fails to load is skipped silently; the id that addApplicationFont returns is not
    // checked.
    for (const char* font : FontFiles) {
        QFontDatabase::addApplicationFont(QString::fromUtf8(font));
    }

    ORV::AppActionTypes actionTypes;
    ORV::AppStore appStore;

    QDir firmwareFolder(FirmwareFolderPath);
    // mkpath also succeeds when the folder already exists, so exists() is checked afterwards to
    // catch a creation that failed.
    firmwareFolder.mkpath(FirmwareFolderPath);
    if (firmwareFolder.exists()) {
        appStore.fwPackages()->SetDirectory(firmwareFolder);
    } else {
        // The store works in its own folder then: what earlier runs imported
        // there is listed from the start too.
        appStore.fwPackages()->ScanDirectory();
    }

    // Registration must come before the engine loads any QML that uses these types.
    registerQuickFluxQmlTypes();
    registerQSyncableQmlTypes();
    QQmlApplicationEngine engine;
    LoadMainWindow(engine, appStore, actionTypes, version);

    ORV::AppActionCreator* actions = ORV::AppActionCreator::Instance();
    // Emitted after LoadMainWindow has bound the store, so the stores see all three actions:
    // start, then device discovery, then the update check.
    emit actions->StartApp();
    emit actions->RefreshDevices();
    emit actions->CheckForAppUpdate();

    return app.exec();
}
