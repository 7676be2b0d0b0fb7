#pragma once

#include "Update.h"

#include <IDevice.h>

#include <QFuture>
#include <QList>
#include <QThreadPool>

#include <memory>

namespace ORV {

// Runs the update tasks of a batch, every device at once. Flashing waits on
// the serial lines, not on the processor, so the pool is sized to the batch
// rather than to the cores; being the batch's own, it also leaves the global
// pool free for discovery and the update check.
class UpdateBatch
{
public:
    // One call of the job per device; the results keep the devices' order.
    QFuture<bool> Start(const QList<std::shared_ptr<IDevice>>& devices, const Update& job);
    // Blocks until every task of the running batch has ended.
    void WaitForDone();

private:
    QThreadPool m_pool;
};

} // namespace ORV
