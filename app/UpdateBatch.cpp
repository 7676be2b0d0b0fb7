#include "UpdateBatch.h"

#include <QFutureInterface>
#include <QUnhandledException>

#include <atomic>

namespace ORV {

QFuture<bool> UpdateBatch::Start(const QList<std::shared_ptr<IDevice>>& devices, const Update& job)
{
    QFutureInterface<bool> promise;
    promise.reportStarted();
    if (devices.isEmpty()) {
        promise.reportFinished();
        return promise.future();
    }
    m_pool.setMaxThreadCount(devices.size());
    // One job object serves all tasks; they only read it.
    const auto shared = std::make_shared<const Update>(job);
    const auto remaining = std::make_shared<std::atomic<int>>(devices.size());
    auto run = [promise, shared, remaining](const std::shared_ptr<IDevice>& device, int index) mutable {
        try {
            const bool result = (*shared)(device);
            promise.reportResult(result, index);
        } catch (...) {
            // Anything outside the device layer's errors ends this task
            // alone, as a mapped run would have it.
            promise.reportException(QUnhandledException());
        }
        if (--*remaining == 0) {
            promise.reportFinished();
        }
    };
    // Each new thread costs its starter a fraction of a millisecond, which
    // for a rack of gateways would stall the window: the caller starts one,
    // and that one starts the others.
    QThreadPool* pool = &m_pool;
    m_pool.start([pool, run, devices]() mutable {
        for (int index = 1; index < devices.size(); ++index) {
            pool->start([run, device = devices.at(index), index]() mutable { run(device, index); });
        }
        run(devices.at(0), 0);
    });
    return promise.future();
}

void UpdateBatch::WaitForDone()
{
    m_pool.waitForDone();
}

} // namespace ORV
