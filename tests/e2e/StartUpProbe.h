#pragma once

#include <AppActionCreator.h>
#include <AppMain.h>
#include <EmulatedFtdiDriver.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>

// Runs the program's own start-up, as main runs it, with nothing attached to
// an emulated driver, and lets `look` see the program every 20 ms from the
// moment the start-up binds the action creator until it says it is done. The
// program's own result, or 3 when `limitMs` passed first.
inline int RunStartUpUntil(int argc, char* argv[], qint64 limitMs, const std::function<bool()>& look)
{
    ORV::SetFtdiDriver(std::make_shared<ORV::EmulatedFtdiDriver>());

    bool fTooSlow = false;
    QElapsedTimer clock;
    QObject::connect(ORV::AppActionCreator::Instance(), &QFActionCreator::dispatcherChanged, [&] {
        clock.start();
        auto* watch = new QTimer(QCoreApplication::instance());
        QObject::connect(watch, &QTimer::timeout, [&, watch] {
            if (look()) {
                watch->stop();
            } else if (clock.elapsed() > limitMs) {
                fTooSlow = true;
                QCoreApplication::quit();
            }
        });
        watch->start(20);
    });

    const int result = ORV::AppMain(argc, argv);
    return fTooSlow ? 3 : result;
}
