/*
 * Defines the action type texts as mutable namespace globals, plus the getters and setters through
 * which QML reads and writes them. Each getter returns the current global text, and each setter
 * overwrites it for the whole process. The texts are not members of the object, so every
 * AppActionTypes instance reads and writes the same storage. A write from QML therefore changes
 * which texts the stores compare against from then on.
 */
#include "AppActionTypes.h"

namespace ORV {

namespace ActionType {
// Each text starts out equal to its signal's name in AppActionCreator. The stores' onDispatched
// slots match by plain string equality, so renaming a text here without renaming its signal leaves
// that action unhandled.
QString RefreshDevices = QStringLiteral("RefreshDevices");
QString StartUpload = QStringLiteral("StartUpload");
QString StartApp = QStringLiteral("StartApp");
QString SelectForUpload = QStringLiteral("SelectForUpload");
QString SelectAllForUpload = QStringLiteral("SelectAllForUpload");
QString ImportFirwarePackets = QStringLiteral("ImportFirwarePackets");
QString DeleteFirmwarePacket = QStringLiteral("DeleteFirmwarePacket");
QString SyncRequest = QStringLiteral("SyncRequest");
QString CheckForAppUpdate = QStringLiteral("CheckForAppUpdate");
QString StartAppUpdate = QStringLiteral("StartAppUpdate");
QString NotifyAppUpdateAvailable = QStringLiteral("NotifyAppUpdateAvailable");
} // namespace ActionType

// Holds no state of its own; the parent only decides Qt ownership.
AppActionTypes::AppActionTypes(QObject* parent)
    : QObject(parent)
{
}

// Returns a copy of the global as it stands now, including any earlier write through a setter.
QString AppActionTypes::GetRefreshDevices() const
{
    return ActionType::RefreshDevices;
}

// Replaces the global for every instance and every store. Nothing announces the change, because
// the properties have no NOTIFY signal.
void AppActionTypes::SetRefreshDevices(const QString& szType)
{
    ActionType::RefreshDevices = szType;
}

QString AppActionTypes::GetStartUpload() const
{
    return ActionType::StartUpload;
}

void AppActionTypes::SetStartUpload(const QString& szType)
{
    ActionType::StartUpload = szType;
}

QString AppActionTypes::GetSelectForUpload() const
{
    return ActionType::SelectForUpload;
}

void AppActionTypes::SetSelectForUpload(const QString& szType)
{
    ActionType::SelectForUpload = szType;
}

QString AppActionTypes::GetSelectAllForUpload() const
{
    return ActionType::SelectAllForUpload;
}

void AppActionTypes::SetSelectAllForUpload(const QString& szType)
{
    ActionType::SelectAllForUpload = szType;
}

QString AppActionTypes::GetImportFirwarePackets() const
{
    return ActionType::ImportFirwarePackets;
}

void AppActionTypes::SetImportFirwarePackets(const QString& szType)
{
    ActionType::ImportFirwarePackets = szType;
}

QString AppActionTypes::GetDeleteFirmwarePacket() const
{
    return ActionType::DeleteFirmwarePacket;
}

void AppActionTypes::SetDeleteFirmwarePacket(const QString& szType)
{
    ActionType::DeleteFirmwarePacket = szType;
}

QString AppActionTypes::GetStartApp() const
{
    return ActionType::StartApp;
}

void AppActionTypes::SetStartApp(const QString& szType)
{
    ActionType::StartApp = szType;
}

QString AppActionTypes::GetCheckForAppUpdate() const
{
    return ActionType::CheckForAppUpdate;
}

void AppActionTypes::SetCheckForAppUpdate(const QString& szType)
{
    ActionType::CheckForAppUpdate = szType;
}

QString AppActionTypes::GetStartAppUpdate() const
{
    return ActionType::StartAppUpdate;
}

void AppActionTypes::SetStartAppUpdate(const QString& szType)
{
    ActionType::StartAppUpdate = szType;
}

QString AppActionTypes::GetSyncRequest() const
{
    return ActionType::SyncRequest;
}

void AppActionTypes::SetSyncRequest(const QString& szType)
{
    ActionType::SyncRequest = szType;
}

QString AppActionTypes::GetNotifyAppUpdateAvailable() const
{
    return ActionType::NotifyAppUpdateAvailable;
}

void AppActionTypes::SetNotifyAppUpdateAvailable(const QString& szType)
{
    ActionType::NotifyAppUpdateAvailable = szType;
}

} // namespace ORV
