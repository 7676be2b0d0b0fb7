/*
 * Builds the real store tree and loads the real main window the way main wires them, with one
 * emulated gateway attached. It checks that the window shows, that the gateway's row appears with
 * serial number 4242, and that no Qt warning or critical message is logged meanwhile. The gateway
 * is then detached and its row must disappear. Warnings are gathered by a message handler that
 * also passes every message on to the handler it replaced.
 */
#include <AppActionCreator.h>
#include <AppMain.h>
#include <AppActionTypes.h>
#include <AppStore.h>
#include <AppVersion.h>
#include <DeviceStore.h>
#include <EmulatedFtdiDriver.h>
#include <GatewayEmulator.h>
#include <QSListModel.h>
#include <QSyncable.h>
#include <QuickFlux.h>

#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtTest>

namespace {

// Filled only while CollectProblems is installed.
QStringList problems;
QtMessageHandler previousHandler = nullptr;

// Keeps warnings and critical messages, and still forwards every message so the normal output is
// unchanged.
void CollectProblems(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        problems.append(message);
    }
    previousHandler(type, context, message);
}

} // namespace

// The real store tree behind the real user interface, wired as main wires
// them, with one emulated gateway attached.
class ProgramSmokeTest : public QObject
{
    Q_OBJECT

private slots:
    void theWindowShowsTheAttachedGatewayWithoutWarnings()
    {
        auto driver = std::make_shared<ORV::EmulatedFtdiDriver>();
        ORV::SetFtdiDriver(driver);
        // The row check below expects serial number "4242", the third value given here.
        auto gateway = std::make_shared<ORV::GatewayEmulator>(
            "FT9", "VESK Gateway", ORV::GatewayMode::Application, ORV::GatewayFirmware{1, 9, 4242},
            ORV::GatewayRegisters{}, "Smoke");
        driver->Attach(gateway);

        QQuickStyle::setStyle(QStringLiteral("Material"));
        // Installed before the window is loaded, so warnings raised while QML loads are caught
        // too.
        previousHandler = qInstallMessageHandler(CollectProblems);
        AppVersion version;
        QCoreApplication::setOrganizationName(version.OrganizationName());
        ORV::AppActionTypes actionTypes;
        ORV::AppStore appStore;
        registerQuickFluxQmlTypes();
        registerQSyncableQmlTypes();
        QQmlApplicationEngine engine;
        ORV::LoadMainWindow(engine, appStore, actionTypes, version);
        ORV::AppActionCreator* actions = ORV::AppActionCreator::Instance();
        emit actions->StartApp();
        emit actions->RefreshDevices();

        QCOMPARE(engine.rootObjects().size(), 1);
        // The window is the root object's "mainWindow" property, not the root object itself.
        auto* window = engine.rootObjects().first()->property("mainWindow").value<QQuickWindow*>();
        QVERIFY(window && window->isVisible());
        QSListModel* rows = appStore.devices()->veskGateways()->GetModel();
        QTRY_COMPARE_WITH_TIMEOUT(rows->count(), 1, 15000);
        QCOMPARE(rows->get(0).value("properties").toMap().value("serial_number").toString(), QString("4242"));
        // The short wait lets items that react to the new row run, so any warnings they raise are
        // logged before the handler is removed.
        QTest::qWait(300);

        qInstallMessageHandler(previousHandler);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));

        // Detaching alone is not enough: only the refresh makes the store notice, and the row
        // count falling back to 0 shows that it drops the gone device.
        driver->Detach(gateway);
        emit actions->RefreshDevices();
        QTRY_COMPARE_WITH_TIMEOUT(rows->count(), 0, 15000);
    }
};

QTEST_MAIN(ProgramSmokeTest)
#include "ProgramSmokeTest.moc"
