/*
 * Declares the action type texts as shared globals, and a QObject that exposes each of them to QML
 * as a read-write property. The texts are defined once in the matching source. C++ stores compare
 * against the globals directly, while QML reaches them through the properties. The properties
 * carry no NOTIFY, so QML bindings read a value once and do not follow later writes.
 */
#pragma once

#include <QObject>
#include <QString>

namespace ORV {

// The type texts of the actions, each equal to its action creator signal's
// name. Every store compares with these, so writing one through
// AppActionTypes changes what the stores answer to.
namespace ActionType {
// These are non-const globals set up during static initialisation. Reading one from another file's
// static initialiser could see it before it is set, because initialisation order across files is
// unspecified.
extern QString RefreshDevices;
extern QString StartUpload;
extern QString StartApp;
extern QString SelectForUpload;
extern QString SelectAllForUpload;
extern QString ImportFirwarePackets;
extern QString DeleteFirmwarePacket;
extern QString SyncRequest;
extern QString CheckForAppUpdate;
extern QString StartAppUpdate;
extern QString NotifyAppUpdateAvailable;
} // namespace ActionType

// Shows the action type texts to QML.
class AppActionTypes : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString RefreshDevices READ GetRefreshDevices WRITE SetRefreshDevices)
    Q_PROPERTY(QString StartUpload READ GetStartUpload WRITE SetStartUpload)
    Q_PROPERTY(QString SelectForUpload READ GetSelectForUpload WRITE SetSelectForUpload)
    Q_PROPERTY(QString SelectAllForUpload READ GetSelectAllForUpload WRITE SetSelectAllForUpload)
    Q_PROPERTY(QString ImportFirwarePackets READ GetImportFirwarePackets WRITE SetImportFirwarePackets)
    Q_PROPERTY(QString DeleteFirmwarePacket READ GetDeleteFirmwarePacket WRITE SetDeleteFirmwarePacket)
    Q_PROPERTY(QString StartApp READ GetStartApp WRITE SetStartApp)
    Q_PROPERTY(QString CheckForAppUpdate READ GetCheckForAppUpdate WRITE SetCheckForAppUpdate)
    Q_PROPERTY(QString StartAppUpdate READ GetStartAppUpdate WRITE SetStartAppUpdate)
    Q_PROPERTY(QString SyncRequest READ GetSyncRequest WRITE SetSyncRequest)
    Q_PROPERTY(QString NotifyAppUpdateAvailable READ GetNotifyAppUpdateAvailable WRITE SetNotifyAppUpdateAvailable)

public:
    // The parent is optional; AppMain keeps one instance on its stack for the program's whole
    // life.
    explicit AppActionTypes(QObject* parent = nullptr);

    // Each getter returns a copy of its global, and each setter replaces that global for the whole
    // process.
    QString GetRefreshDevices() const;
    void SetRefreshDevices(const QString& szType);
    QString GetStartUpload() const;
    void SetStartUpload(const QString& szType);
    QString GetSelectForUpload() const;
    void SetSelectForUpload(const QString& szType);
    QString GetSelectAllForUpload() const;
    void SetSelectAllForUpload(const QString& szType);
    QString GetImportFirwarePackets() const;
    void SetImportFirwarePackets(const QString& szType);
    QString GetDeleteFirmwarePacket() const;
    void SetDeleteFirmwarePacket(const QString& szType);
    QString GetStartApp() const;
    void SetStartApp(const QString& szType);
    QString GetCheckForAppUpdate() const;
    void SetCheckForAppUpdate(const QString& szType);
    QString GetStartAppUpdate() const;
    void SetStartAppUpdate(const QString& szType);
    QString GetSyncRequest() const;
    void SetSyncRequest(const QString& szType);
    QString GetNotifyAppUpdateAvailable() const;
    void SetNotifyAppUpdateAvailable(const QString& szType);
};

} // namespace ORV
