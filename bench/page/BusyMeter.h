#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// The longest time the thread's event loop went without a turn, as a 1 ms
// timer sees it: the longest gap between two of its ticks.
class BusyMeter : public QObject
{
public:
    BusyMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        m_clock.start();
        m_timer.start();
        Reset();
    }

    // Forgets the gaps so far; the next gap starts now.
    void Reset()
    {
        m_lastNs = m_clock.nsecsElapsed();
        m_longestNs = 0;
    }

    // The longest gap since Reset, the one still open included.
    double LongestMs() const
    {
        return static_cast<double>(std::max(m_longestNs, m_clock.nsecsElapsed() - m_lastNs)) / 1e6;
    }

private:
    void Tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longestNs = std::max(m_longestNs, now - m_lastNs);
        m_lastNs = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};
