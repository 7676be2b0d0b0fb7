#include "StartUpProbe.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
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
    return RunStartUpUntil(argc, argv, StartLimitMs, [] {
        const QByteArray id = RunningToolId();
        QWindow* window = ShownWindow();
        if (id.isEmpty() || !window) {
            return false;
        }
        std::printf("closing %s\n", id.constData());
        std::fflush(stdout);
        window->close();
        return true;
    });
}
