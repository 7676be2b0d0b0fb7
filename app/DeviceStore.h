#pragma once

#include "DeviceSelectionList.h"
#include "UpdateBatch.h"

#include <FwPackageStore.h>
#include <IDeviceController.h>
#include <QFStore.h>

#include <QFutureWatcher>
#include <QJSValue>
#include <QSharedPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

class QSListModel;

namespace ORV {

// The attached devices of one family for the user interface: selections,
// periodic discovery, and the firmware update of the selected devices.
class DeviceStore : public QFStore
{
    Q_OBJECT
    Q_PROPERTY(QSListModel* model READ GetModel NOTIFY modelChanged)
    Q_PROPERTY(bool updating READ IsUpdating NOTIFY updatingChanged)

public:
    // What one discovery run brings back to the GUI thread.
    struct RefreshResult
    {
        QStringList removed;
        QStringList added;
        bool changed = false;
    };

    explicit DeviceStore(QObject* parent = nullptr);
    ~DeviceStore() override;

    void SetController(QSharedPointer<IDeviceController> controller);
    void UpdateSelectedDevices(UpdateFileMap files);

    QSListModel* GetModel() const;
    bool IsUpdating() const;

    static RefreshResult DoRefreshDevices(QSharedPointer<IDeviceController> controller);

signals:
    void modelChanged();
    void updatingChanged();

protected:
    void customEvent(QEvent* event) override;

private slots:
    void Sync();
    void RefreshDevices();
    void SelectForUpload(QString szSerialNumber, bool fSelect);
    void SelectAllForUpload(bool fSelect);
    void onDispatched(QString type, QJSValue message = QJSValue());
    void onRefreshDevicesFinished();
    void onDeviceUpdateStarted();
    void onDeviceUpdateFinished();
    void onRefreshTimerTimedout();
    void AddDevices(QStringList aSerialNumbers);
    void RemoveDevices(QStringList aSerialNumbers);
    QVariantMap ToMap();

private:
    void RequestSync();
    void SyncSoon();

    QSListModel* model;
    QSharedPointer<IDeviceController> controller;
    QFutureWatcher<bool> updateWatcher;
    QFutureWatcher<RefreshResult> refreshWatcher;
    DeviceSelectionList selections;
    QTimer refreshTimer;
    bool refreshing = false;
    // A sync asked for by a selection change and not run yet; the many
    // selections of one gesture then rebuild the rows once.
    bool syncPending = false;
    bool patching = false;
    UpdateBatch updateBatch;
};

} // namespace ORV
