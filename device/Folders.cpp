#include "Folders.h"

#include "Helpers.h"

#include <QDir>
#include <QStandardPaths>

namespace ORV {

namespace {

void CreateWhenMissing(const QString& szFolder)
{
    if (!szFolder.isEmpty() && !QDir(szFolder).exists()) {
        QDir().mkpath(szFolder);
    }
}

} // namespace

QString GetAppDataDir()
{
    // The generic location is the local application-data folder without the
    // organisation and application names, whenever it is asked for.
    const QString folder = QDir::toNativeSeparators(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/ORV"));
    CreateWhenMissing(folder);
    return folder;
}

QString GetFirmwareDir()
{
    const QString folder = QDir::toNativeSeparators(GetAppDataDir() + QStringLiteral("/Firmware"));
    CreateWhenMissing(folder);
    return folder;
}

QString GetLogFilePath()
{
    const int64_t now = NowMs();
    const QString fileName = QStringLiteral("ts%1.log").arg(now);
    const QString folder = QDir::toNativeSeparators(GetAppDataDir() + QStringLiteral("/Log"));
    CreateWhenMissing(folder);
    return QDir::toNativeSeparators(folder + QStringLiteral("/") + fileName);
}

} // namespace ORV
