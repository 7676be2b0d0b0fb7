#pragma once

#include <QFActionCreator.h>

#include <QObject>
#include <QString>
#include <QStringList>

namespace ORV {

// The program's actions: emitting a signal raises the action of its name,
// with a message keyed by its parameter names.
class AppActionCreator : public QFActionCreator
{
    Q_OBJECT

public:
    // The single instance, made on first use and destroyed at program exit.
    static AppActionCreator* Instance();

signals:
    void RefreshDevices();
    void StartUpload(QString szManifestUuid);
    void StartApp();
    void SelectForUpload(QString serialNum, bool select);
    void SelectAllForUpload(bool select);
    void ImportFirwarePackets(QStringList fileUrlStrings);
    void DeleteFirmwarePacket(QString manifestUuid);
    void SyncRequest(QObject* pStore);
    void CheckForAppUpdate();
    void StartAppUpdate();
    void NotifyAppUpdateAvailable();

private:
    AppActionCreator() = default;
};

} // namespace ORV
