/*
 * Smoke-tests the program's QML inside a QtTest application with fake stores registered. It checks
 * that each bundled font loads under its family and covers the character the pages use. It then
 * checks that main.qml loads, shows its window and switches pages without Qt logging any warning,
 * critical or fatal message. A handler installed once in initTestCase collects those messages into
 * g_problems, and init clears the list before each test function.
 */
#include "QmlTestContext.h"

#include <AppActionCreator.h>

#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStringList>
#include <QtTest>

namespace {

QStringList g_problems;
QtMessageHandler g_previousHandler = nullptr;

void CollectProblems(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Only warnings and worse are collected; debug and info messages pass through untouched.
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        g_problems.append(message);
    // Chains to the earlier handler, so every message still reaches the normal output.
    g_previousHandler(type, context, message);
}

// Runs script in the root context, as the stores' fakes are only reachable there.
void Evaluate(QQmlEngine& engine, const QString& script)
{
    // With no scope object, the names resolve only through the root context where the fakes are
    // installed.
    QQmlExpression expression(engine.rootContext(), nullptr, script);
    expression.evaluate();
    // A failing QVERIFY2 returns from this helper only, so the calling test records the failure
    // and carries on.
    QVERIFY2(!expression.hasError(), qPrintable(expression.error().toString()));
}

} // namespace

class QmlSmokeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A separate organization name keeps any settings written during the test apart from the
        // program's own.
        QCoreApplication::setOrganizationName(QStringLiteral("orv-qml-smoke"));
        QQuickStyle::setStyle(QStringLiteral("Material"));
        ORV::Test::RegisterQmlTypes();
        // Installed after setup and registration, so only messages from the tests themselves are
        // collected.
        g_previousHandler = qInstallMessageHandler(CollectProblems);
    }

    void init()
    {
        g_problems.clear();
    }

    void bundledFontsLoadUnderTheirPaths_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("styleFamily");
        QTest::addColumn<int>("probe");
        QTest::newRow("Open Sans") << "OpenSans-Regular.ttf" << "Open Sans" << "Open Sans" << int('A');
        QTest::newRow("Open Sans bold") << "OpenSans-Bold.ttf" << "Open Sans" << "Open Sans" << int('A');
        QTest::newRow("Play") << "Play-Regular.ttf" << "Play" << "Play" << int('A');
        QTest::newRow("Play bold") << "Play-Bold.ttf" << "Play" << "Play" << int('A');
        QTest::newRow("Font Awesome") << "Font Awesome 5 Free-Solid-900.otf" << "Font Awesome 5 Free"
                                      << "Font Awesome 5 Free Solid" << 0xf015;
    }

    // The build bundles each font it found; a bundled one must be the family
    // the style names, with the glyphs the pages draw.
    void bundledFontsLoadUnderTheirPaths()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, family);
        QFETCH(QString, styleFamily);
        QFETCH(int, probe);
        // ORV_BUNDLED_FONTS is a '|'-separated list; SkipEmptyParts makes an empty list contain no
        // names.
        const QStringList bundled = QString::fromUtf8(ORV_BUNDLED_FONTS).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        const QString path = QStringLiteral(":/Fonts/") + fileName;
        // A resource must exist exactly when the build lists the font, so a stray or missing
        // resource fails here.
        QCOMPARE(QFile::exists(path), bundled.contains(fileName));
        if (!bundled.contains(fileName))
            QSKIP("The build found no file for this font; its family falls back.");

        const int id = QFontDatabase::addApplicationFont(path);
        QVERIFY(id >= 0);
        QVERIFY2(QFontDatabase::applicationFontFamilies(id).contains(family),
                 qPrintable(QFontDatabase::applicationFontFamilies(id).join(QLatin1Char(','))));
        // styleFamily can differ from the family the file registers, as in the last row, and the
        // font it selects must contain the probe character.
        QVERIFY(QFontMetrics(QFont(styleFamily)).inFont(QChar(probe)));
    }

    void mainLoadsFromTheResourcesWithoutWarnings()
    {
        QQmlApplicationEngine engine;
        ORV::Test::InstallTestContext(&engine);
        // The fakes are filled before main.qml loads, so the first bindings already see manifests
        // and two device rows.
        Evaluate(engine, QStringLiteral(
            "AppStores.fwPackages.SetManifests('VESK Gateway', [{uuid: 'm1', type: 0, family: 'VESK Gateway',"
            " version: {uuid: 'v1', maj: 1, min: 2, rev: 3}, files: []}])"));
        Evaluate(engine, QStringLiteral(
            "AppStores.devices.veskGateways.SetRows([{uuid: 'd1', select: false, updateable: true,"
            " properties: {serial_number: '101', firmware_version: '1.2'}, status: {update_progress: 0},"
            " config: {name: 'one'}}, {uuid: 'd2', select: true, updateable: false,"
            " properties: {serial_number: '102', firmware_version: 'UNAVAILABLE'}, status: {update_progress: 40},"
            " config: {name: 'two'}}])"));

        engine.load(QUrl(QStringLiteral("qrc:/Application/main.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        // The window is reached through the root object's mainWindow property.
        auto* pWindow = engine.rootObjects().first()->property("mainWindow").value<QQuickWindow*>();
        QVERIFY(pWindow);

        // Hiding the window first means its visibility afterwards can only come from the StartApp
        // action.
        pWindow->setVisible(false);
        emit ORV::AppActionCreator::Instance()->StartApp();
        QVERIFY(pWindow->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(pWindow));

        QVERIFY(QMetaObject::invokeMethod(pWindow, "showHelp"));
        // Waiting 400 ms lets the page switch run, so warnings from the new page are logged before
        // the final check.
        QTest::qWait(400);
        QVERIFY(QMetaObject::invokeMethod(pWindow, "showHome"));
        QTest::qWait(400);

        // Any warning logged since init fails the test, and the message lists all of them.
        QVERIFY2(g_problems.isEmpty(), qPrintable(g_problems.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(QmlSmokeTest)

#include "QmlSmokeTest.moc"
