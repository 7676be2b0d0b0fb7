#include <AppActionCreator.h>
#include <AppMain.h>
#include <EmulatedFtdiDriver.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <cstdio>

// Runs the program's own start-up and closes its window as soon as the
// update check's tool is running and the window is shown; says so, with the
// tool's process id, on its standard output. The tool never answers.
namespace {

// Well short of the check's 30 s time-out, which would end the tool anyway.
constexpr qint64 StartLimitMs = 20000;

QByteArray RunningToolId()
{
    QFile pid(qEnvironmentVariable("ORV_FAKE_TOOL_PID"));
    if (!pid.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray id = pid.readAll().trimmed();
    return !id.isEmpty() && QFileInfo::exists(QString::fromLatin1("/proc/" + id)) ? id : QByteArray();
}

QWindow* ShownWindow()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char* argv[])
{
    ORV::SetFtdiDriver(std::make_shared<ORV::EmulatedFtdiDriver>());

    bool fTooSlow = false;
    QElapsedTimer clock;
    // The start-up binds the creator once the application exists.
    QObject::connect(ORV::AppActionCreator::Instance(), &QFActionCreator::dispatcherChanged, [&] {
        clock.start();
        auto* watch = new QTimer(QCoreApplication::instance());
        QObject::connect(watch, &QTimer::timeout, [&, watch] {
            const QByteArray id = RunningToolId();
            QWindow* window = ShownWindow();
            if (!id.isEmpty() && window) {
                watch->stop();
                std::printf("closing %s\n", id.constData());
                std::fflush(stdout);
                window->close();
            } else if (clock.elapsed() > StartLimitMs) {
                fTooSlow = true;
                QCoreApplication::quit();
            }
        });
        watch->start(50);
    });

    const int result = ORV::AppMain(argc, argv);
    return fTooSlow ? 3 : result;
}
