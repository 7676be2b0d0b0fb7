// Qt is not built with ThreadSanitizer, so the locks with which its thread
// pool hands a task over and its futures hand results back are invisible to
// it, and every such hand-over looks like a race. These wrappers around Qt's
// exported entry points tell ThreadSanitizer what those locks order: work
// before a task is started happens before the task, and work before a future
// reports its results happens before their reader. Nothing else is ordered,
// so our own races on pool threads are still reported.
#include <QFutureInterfaceBase>
#include <QThreadPool>

#include <dlfcn.h>

#include <cstdlib>

extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);

namespace {

// Qt's pool and its futures share one lock in effect: a pool thread takes
// the pool's lock after each task and before the next.
char HandOver;

template <typename Function>
Function Real(const char* name)
{
    void* function = dlvsym(RTLD_NEXT, name, "Qt_5");
    if (!function) {
        std::abort();
    }
    return reinterpret_cast<Function>(function);
}

} // namespace

void QThreadPool::start(QRunnable* runnable, int priority)
{
    static const auto real = Real<void (*)(QThreadPool*, QRunnable*, int)>("_ZN11QThreadPool5startEP9QRunnablei");
    __tsan_release(&HandOver);
    real(this, runnable, priority);
}

bool QThreadPool::tryStart(QRunnable* runnable)
{
    static const auto real = Real<bool (*)(QThreadPool*, QRunnable*)>("_ZN11QThreadPool8tryStartEP9QRunnable");
    __tsan_release(&HandOver);
    return real(this, runnable);
}

// The first call of every task on its pool thread.
bool QFutureInterfaceBase::isCanceled() const
{
    static const auto real = Real<bool (*)(const QFutureInterfaceBase*)>("_ZNK20QFutureInterfaceBase10isCanceledEv");
    const bool fCanceled = real(this);
    __tsan_acquire(&HandOver);
    return fCanceled;
}

void QFutureInterfaceBase::reportResultsReady(int beginIndex, int endIndex)
{
    static const auto real =
        Real<void (*)(QFutureInterfaceBase*, int, int)>("_ZN20QFutureInterfaceBase18reportResultsReadyEii");
    __tsan_release(&HandOver);
    real(this, beginIndex, endIndex);
}

void QFutureInterfaceBase::reportFinished()
{
    static const auto real = Real<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase14reportFinishedEv");
    __tsan_release(&HandOver);
    real(this);
}

// Every reader of a result takes this lock first.
QMutex& QFutureInterfaceBase::mutex(int) const
{
    static const auto real = Real<QMutex& (*)(const QFutureInterfaceBase*, int)>("_ZNK20QFutureInterfaceBase5mutexEi");
    QMutex& lock = real(this, 0);
    __tsan_acquire(&HandOver);
    return lock;
}

void QFutureInterfaceBase::waitForFinished()
{
    static const auto real = Real<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase15waitForFinishedEv");
    real(this);
    __tsan_acquire(&HandOver);
}

// Each owner of a future lets go of it here; the last one clears its results.
bool QFutureInterfaceBase::derefT() const
{
    static const auto real = Real<bool (*)(const QFutureInterfaceBase*)>("_ZNK20QFutureInterfaceBase6derefTEv");
    __tsan_release(&HandOver);
    const bool fShared = real(this);
    __tsan_acquire(&HandOver);
    return fShared;
}
