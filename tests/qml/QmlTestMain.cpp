/*
 * Runs the QML unit tests through Quick Test with a setup object. applicationAvailable prepares
 * the application once, qmlEngineAvailable installs the fakes into each test file's engine, and
 * cleanupTestCase runs last. Warnings reported by the engines are kept only when they come from
 * the program's own files, and any such warning ends the run with a fatal error.
 */
#include "QmlTestContext.h"

#include <QCoreApplication>
#include <QLocale>
#include <QObject>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickStyle>
#include <QStringList>
#include <QtQuickTest>

namespace {

// Quick Test does not fail on warnings; the program's own QML must print none.
QStringList g_qmlWarnings;

} // namespace

// Prepares each test file's engine the way main prepares the program's.
class QmlTestSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("orv-qml-test"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QQuickStyle::setStyle(QStringLiteral("Material"));
        ORV::Test::RegisterQmlTypes();
        ORV::Test::RegisterFonts();
    }

    void qmlEngineAvailable(QQmlEngine* pEngine)
    {
        ORV::Test::InstallTestContext(pEngine);
        QObject::connect(pEngine, &QQmlEngine::warnings, [](const QList<QQmlError>& aWarnings) {
            for (const QQmlError& warning : aWarnings) {
                // Warnings from the test files themselves are ignored; only URLs under
                // qrc:/Application/ are kept.
                if (warning.url().toString().startsWith(QLatin1String("qrc:/Application/")))
                    g_qmlWarnings.append(warning.toString());
            }
        });
    }

    void cleanupTestCase()
    {
        // qFatal aborts the run, so the warnings fail it even when every test passed.
        if (!g_qmlWarnings.isEmpty())
            qFatal("QML warnings from the program's files:\n%s", qPrintable(g_qmlWarnings.join(QLatin1Char('\n'))));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(orv_qml, QmlTestSetup)

#include "QmlTestMain.moc"
