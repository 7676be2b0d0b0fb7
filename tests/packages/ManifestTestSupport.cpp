#include "ManifestTestSupport.h"

#include <QBuffer>
#include <QtGlobal>

namespace {

QStringList warnings;
QtMessageHandler previousHandler = nullptr;

void CollectWarning(QtMsgType type, const QMessageLogContext&, const QString& szMessage)
{
    if (type == QtWarningMsg)
        warnings.append(szMessage);
}

} // namespace

bool LoadManifest(ORV::FwManifest& manifest, const QByteArray& bytes)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    return manifest.Load(&buffer);
}

QVariantMap WithoutUuids(const QVariantMap& row)
{
    QVariantMap result = row;
    result.remove("uuid");
    QVariantMap version = result.value("version").toMap();
    version.remove("uuid");
    result["version"] = version;
    QVariantList aFiles;
    for (const QVariant& file : result.value("files").toList()) {
        QVariantMap fileMap = file.toMap();
        fileMap.remove("uuid");
        aFiles.append(fileMap);
    }
    result["files"] = aFiles;
    return result;
}

QStringList UuidsOf(const QVariantMap& row)
{
    QStringList aUuids { row.value("uuid").toString(), row.value("version").toMap().value("uuid").toString() };
    for (const QVariant& file : row.value("files").toList())
        aUuids.append(file.toMap().value("uuid").toString());
    return aUuids;
}

WarningCollector::WarningCollector()
{
    warnings.clear();
    previousHandler = qInstallMessageHandler(CollectWarning);
}

WarningCollector::~WarningCollector()
{
    qInstallMessageHandler(previousHandler);
}

QStringList WarningCollector::Warnings() const
{
    return warnings;
}
