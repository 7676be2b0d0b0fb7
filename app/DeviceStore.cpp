/*
 * Keeps the device list of one controller ready for QML. Discovery runs on a worker thread, and
 * its result updates the selection records on the GUI thread. Each change reaches the list model
 * by diffing freshly built rows against the model's storage. Actions arrive through onDispatched,
 * and a SyncRequest action that names this store runs Sync, so model refreshes travel through the
 * dispatcher like any other action. Several selection changes made in one go are merged into a
 * single posted sync. While a firmware batch runs, a timer asks for a resync every few seconds.
 */
#include "DeviceStore.h"

#include "AppActionCreator.h"
#include "AppActionTypes.h"
#include "Update.h"

#include <Exception.h>
#include <Helpers.h>
#include <QSDiffRunner.h>
#include <QSListModel.h>

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QQmlEngine>
#include <QtConcurrent>

#include <vector>

namespace ORV {

namespace {

// The interval at which rows are rebuilt while a batch runs, so that progress shows.
constexpr int UpdateSyncIntervalMs = 3000;
const QString RowKeyField = QStringLiteral("uuid");
// Registered once during static initialisation; the id is unique within the process.
const QEvent::Type PendingSyncEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Null attributes and attributes with no variant form are dropped, so the map can have fewer keys
// than the input.
QVariantMap AttributesToMap(const AttributeMap& attributes)
{
    QVariantMap map;
    for (const auto& [key, attribute] : attributes) {
        if (!attribute) {
            continue;
        }
        const QVariant value = AttributeToVariant(*attribute);
        if (value.isValid()) {
            map.insert(QString::fromStdString(key), value);
        }
    }
    return map;
}

QStringList ToTexts(const std::vector<std::string>& uids)
{
    QStringList texts;
    for (const std::string& uid : uids) {
        texts.append(QString::fromStdString(uid));
    }
    return texts;
}

} // namespace

DeviceStore::DeviceStore(QObject* parent)
    : QFStore(parent)
    , model(new QSListModel(this))
{
    emit modelChanged();
    // Stops the QML garbage collector from deleting the model it receives through the property;
    // the store owns the model as its Qt child.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    connect(this, &QFStore::dispatched, this, &DeviceStore::onDispatched);
    connect(&refreshWatcher, &QFutureWatcherBase::finished, this, &DeviceStore::onRefreshDevicesFinished);
    connect(&refreshTimer, &QTimer::timeout, this, &DeviceStore::onRefreshTimerTimedout);
    connect(&updateWatcher, &QFutureWatcherBase::started, this, &DeviceStore::onDeviceUpdateStarted);
    connect(&updateWatcher, &QFutureWatcherBase::finished, this, &DeviceStore::onDeviceUpdateFinished);
    refreshTimer.setSingleShot(false);
}

// Exit does not wait for a discovery run, which would hold its bridges open
// for seconds, but it does wait for a running batch: a gateway must not be
// left half-flashed by closing the window.
DeviceStore::~DeviceStore()
{
    if (controller) {
        controller->Abandon();
    }
    updateBatch.WaitForDone();
}

void DeviceStore::SetController(QSharedPointer<IDeviceController> pController)
{
    controller = std::move(pController);
}

QSListModel* DeviceStore::GetModel() const
{
    return model;
}

bool DeviceStore::IsUpdating() const
{
    return updateWatcher.isRunning();
}

void DeviceStore::RefreshDevices()
{
    // Only one discovery runs at a time, and none runs during an update batch. A call made
    // meanwhile is dropped, not queued.
    if (refreshing || updateWatcher.isRunning()) {
        return;
    }
    refreshing = true;
    // The shared controller pointer is copied into the task, so the controller stays alive for the
    // run even if SetController replaces it.
    refreshWatcher.setFuture(QtConcurrent::run(&DeviceStore::DoRefreshDevices, controller));
}

DeviceStore::RefreshResult DeviceStore::DoRefreshDevices(QSharedPointer<IDeviceController> pController)
{
    RefreshResult result;
    // With no controller the result is empty and unchanged, so no sync follows.
    if (!pController) {
        return result;
    }
    try {
        std::vector<std::string> added;
        std::vector<std::string> removed;
        std::vector<std::string> refreshed;
        pController->Scan(added, removed, refreshed);
        result.removed = ToTexts(removed);
        result.added = ToTexts(added);
        // A gateway read again keeps its record; only its row changes.
        result.changed = !removed.empty() || !added.empty() || !refreshed.empty();
    } catch (const Exception& error) {
        qInfo().noquote() << QString::fromStdString(EscapeControlCharacters(error.what()));
        // On failure the run reports nothing, so no record is dropped or added and no sync is
        // requested.
        return RefreshResult();
    }
    return result;
}

void DeviceStore::onRefreshDevicesFinished()
{
    const RefreshResult result = refreshWatcher.result();
    // Removal comes first, so a uid that is both removed and added in one run ends up with a
    // fresh, unselected record that has a new uuid.
    RemoveDevices(result.removed);
    AddDevices(result.added);
    if (result.changed) {
        RequestSync();
    }
    // Cleared only now, so any RefreshDevices dispatched while the run was out was ignored.
    refreshing = false;
}

void DeviceStore::RemoveDevices(QStringList aSerialNumbers)
{
    for (const QString& uid : aSerialNumbers) {
        selections.Records().remove(uid);
    }
}

void DeviceStore::AddDevices(QStringList aSerialNumbers)
{
    auto& records = selections.Records();
    for (const QString& uid : aSerialNumbers) {
        if (!records.contains(uid)) {
            // An existing record keeps its selection and its uuid.
            records.insert(uid, DeviceSelection());
        }
    }
}

void DeviceStore::SelectForUpload(QString szSerialNumber, bool fSelect)
{
    auto& records = selections.Records();
    const auto record = records.find(szSerialNumber);
    // An unknown uid is ignored, and no sync is posted.
    if (record == records.end()) {
        return;
    }
    record->SetSelect(fSelect);
    // SetSelect writes through the shared data behind the iterator. The sync is deferred so that
    // many toggles rebuild the rows only once.
    SyncSoon();
}

void DeviceStore::SelectAllForUpload(bool fSelect)
{
    for (DeviceSelection& record : selections.Records()) {
        record.SetSelect(fSelect);
    }
    SyncSoon();
}

QVariantMap DeviceStore::ToMap()
{
    QVariantList rows;
    if (controller) {
        auto& records = selections.Records();
        // Rows follow the controller's uid order, not the map's order. A uid that has no record
        // yet gets a fresh, unselected one here, even before discovery reports it.
        for (const std::string& uid : controller->GetDeviceUids()) {
            const QString key = QString::fromStdString(uid);
            auto record = records.find(key);
            if (record == records.end()) {
                record = records.insert(key, DeviceSelection());
            }
            const std::shared_ptr<IDevice> device = controller->GetDevice(uid);
            // A device that cannot be found at lookup loses its row but keeps its record.
            if (!device) {
                continue;
            }
            QVariantMap row = record->ToMap();
            // The registry keeps a device under the uid it was found with; a
            // flash may change its serial number, so the page selects by this.
            row.insert(QStringLiteral("uid"), key);
            row.insert(QStringLiteral("updateable"), device->IsUpdateable());
            row.insert(QStringLiteral("properties"), AttributesToMap(device->GetProperties()));
            row.insert(QStringLiteral("status"), AttributesToMap(device->GetStatus()));
            row.insert(QStringLiteral("config"), AttributesToMap(device->GetConfig()));
            rows.append(row);
        }
    }
    // For example, two listed devices give {uuid: the list id, devices: [row, row]}. Each row
    // carries uuid, select, uid, updateable and the three attribute maps.
    return {{QStringLiteral("uuid"), selections.GetUuid()}, {QStringLiteral("devices"), rows}};
}

void DeviceStore::Sync()
{
    // The patch set's indices hold only while nothing else patches the
    // model; a listener of the patch that asks for a sync gets one after it.
    if (patching) {
        SyncSoon();
        return;
    }
    // Cleared before the rows are built, so a selection made during this sync posts a new event.
    syncPending = false;
    const QVariantList rows = ToMap().value(QStringLiteral("devices")).toList();
    QSDiffRunner runner;
    runner.setKeyField(RowKeyField);
    patching = true;
    // compare matches the old storage and the new rows by uuid: rows whose uuid is gone are
    // removed, new uuids are inserted, and matching rows are updated.
    runner.patch(model, runner.compare(model->storage(), rows));
    patching = false;
}

// Posted ahead of the window's next frame, so the rows show every selection
// of the event being handled before the window draws again.
void DeviceStore::SyncSoon()
{
    if (syncPending) {
        return;
    }
    syncPending = true;
    // High priority places it ahead of normal-priority events that are already queued.
    QCoreApplication::postEvent(this, new QEvent(PendingSyncEvent), Qt::HighEventPriority);
}

void DeviceStore::customEvent(QEvent* event)
{
    if (event->type() != PendingSyncEvent) {
        QFStore::customEvent(event);
        return;
    }
    // A Sync that ran in between has cleared the flag, so a stale event does nothing.
    if (syncPending) {
        Sync();
    }
}

void DeviceStore::UpdateSelectedDevices(UpdateFileMap files)
{
    // Ignored while a batch is running, or when there is no controller.
    if (updateWatcher.isRunning() || !controller) {
        return;
    }
    QList<std::shared_ptr<IDevice>> devices;
    const auto& records = selections.Records();
    for (auto record = records.cbegin(); record != records.cend(); ++record) {
        if (record->IsSelected()) {
            devices.append(controller->GetDevice(record.key().toStdString()));
        }
    }
    // With nothing selected no batch starts, so updatingChanged is not emitted either.
    if (devices.isEmpty()) {
        return;
    }
    updateWatcher.setFuture(updateBatch.Start(devices, Update(files)));
}

void DeviceStore::onDeviceUpdateStarted()
{
    emit updatingChanged();
    // Repeats until the batch finishes; each tick asks for a sync through the dispatcher.
    refreshTimer.start(UpdateSyncIntervalMs);
    RequestSync();
}

void DeviceStore::onRefreshTimerTimedout()
{
    RequestSync();
}

void DeviceStore::onDeviceUpdateFinished()
{
    refreshTimer.stop();
    // A final sync shows the rows' end state before updating turns false.
    RequestSync();
    emit updatingChanged();
}

void DeviceStore::RequestSync()
{
    // Goes out as a SyncRequest action carrying this store. Every store receives it, and only the
    // store it names acts on it.
    emit AppActionCreator::Instance()->SyncRequest(this);
}

void DeviceStore::onDispatched(QString type, QJSValue message)
{
    if (type == ActionType::RefreshDevices) {
        RefreshDevices();
    } else if (type == ActionType::SelectAllForUpload) {
        // A message without a select field is ignored.
        if (message.hasProperty(QStringLiteral("select"))) {
            SelectAllForUpload(message.property(QStringLiteral("select")).toBool());
        }
    } else if (type == ActionType::SelectForUpload) {
        if (message.hasProperty(QStringLiteral("serialNum")) && message.hasProperty(QStringLiteral("select"))) {
            qInfo() << "SelectForUpload";
            SelectForUpload(message.property(QStringLiteral("serialNum")).toString(),
                            message.property(QStringLiteral("select")).toBool());
        }
    } else if (type == ActionType::SyncRequest) {
        const QJSValue store = message.property(QStringLiteral("pStore"));
        // Several stores share this action, so each compares the object and only the named one
        // syncs.
        if (store.isQObject() && store.toQObject() == this) {
            Sync();
        }
    }
}

} // namespace ORV
