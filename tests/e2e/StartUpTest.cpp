#include <AppActionCreator.h>
#include <AppMain.h>
#include <EmulatedFtdiDriver.h>
#include <GatewayEmulator.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutex>
#include <QStringList>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include <cstdio>

// Runs the program's own start-up, as main runs it, with one emulated
// gateway, and ends its event loop once the three start-up actions were
// raised and each has been answered: the window shown, the gateway found,
// the update check done.
namespace {

QMutex infoMutex;
QStringList infoMessages;
QtMessageHandler previousHandler = nullptr;

void CollectInfo(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtInfoMsg) {
        QMutexLocker lock(&infoMutex);
        infoMessages.append(message);
    }
    previousHandler(type, context, message);
}

bool InfoSeen(const QString& szPrefix)
{
    QMutexLocker lock(&infoMutex);
    for (const QString& message : qAsConst(infoMessages)) {
        if (message.startsWith(szPrefix)) {
            return true;
        }
    }
    return false;
}

bool WindowShown()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [](QWindow* pWindow) { return pWindow->isVisible(); });
}

int Fail(const char* szWhat)
{
    std::fprintf(stderr, "FAIL: %s\n", szWhat);
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    auto driver = std::make_shared<ORV::EmulatedFtdiDriver>();
    ORV::SetFtdiDriver(driver);
    auto gateway = std::make_shared<ORV::GatewayEmulator>("FT5", "VESK Gateway", ORV::GatewayMode::Application,
                                                          ORV::GatewayFirmware{1, 9, 515}, ORV::GatewayRegisters{},
                                                          "Start-up");
    driver->Attach(gateway);
    previousHandler = qInstallMessageHandler(CollectInfo);

    QStringList raised;
    ORV::AppActionCreator* actions = ORV::AppActionCreator::Instance();
    QObject::connect(actions, &ORV::AppActionCreator::StartApp, [&] { raised.append("StartApp"); });
    QObject::connect(actions, &ORV::AppActionCreator::RefreshDevices, [&] { raised.append("RefreshDevices"); });
    QObject::connect(actions, &ORV::AppActionCreator::CheckForAppUpdate, [&] { raised.append("CheckForAppUpdate"); });
    // The device store's answer to a run that found the gateway.
    QObject::connect(actions, &ORV::AppActionCreator::SyncRequest, [&] { raised.append("SyncRequest"); });

    // The start-up binds the creator once the application exists; from then
    // on the end of the run is watched.
    bool fTimedOut = false;
    QElapsedTimer clock;
    QObject::connect(actions, &QFActionCreator::dispatcherChanged, [&] {
        clock.start();
        auto* watch = new QTimer(QCoreApplication::instance());
        QObject::connect(watch, &QTimer::timeout, [&] {
            if (InfoSeen("Application update available =") && raised.contains("SyncRequest") && WindowShown()) {
                QCoreApplication::quit();
            } else if (clock.elapsed() > 60000) {
                fTimedOut = true;
                QCoreApplication::quit();
            }
        });
        watch->start(50);
    });

    const int result = ORV::AppMain(argc, argv);
    qInstallMessageHandler(previousHandler);
    if (fTimedOut) {
        return Fail("the start-up actions were not all raised and answered");
    }
    if (result != 0) {
        return Fail("the event loop did not end normally");
    }
    if (raised.mid(0, 3) != QStringList({"StartApp", "RefreshDevices", "CheckForAppUpdate"})) {
        std::fprintf(stderr, "raised: %s\n", qPrintable(raised.join(", ")));
        return Fail("the start-up actions came in another order");
    }
    std::printf("PASS\n");
    return 0;
}
