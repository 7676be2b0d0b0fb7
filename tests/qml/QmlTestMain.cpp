#include "QmlTestContext.h"

#include <QCoreApplication>
#include <QLocale>
#include <QObject>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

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
    }

    void qmlEngineAvailable(QQmlEngine* pEngine)
    {
        ORV::Test::InstallTestContext(pEngine);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(orv_qml, QmlTestSetup)

#include "QmlTestMain.moc"
