#include "FwPackageStore.h"

#include <ZipArchive.h>
#include <ZipEntry.h>
#include <ZipStream.h>

#include <QFileInfo>

#include <algorithm>

#include <limits>

namespace ORV {

bool FwPackageStore::ReadZipEntry(const QString& archivePath, const QString& entryName, QByteArray& out)
{
    out.clear();
    if (!QFileInfo(archivePath).isFile()) {
        return false;
    }
    const auto archive = ZipArchive::Open(archivePath.toUtf8().toStdString());
    if (!archive) {
        return false;
    }
    const ZipEntry* entry = archive->FindEntry(entryName.toUtf8().toStdString());
    if (!entry || !entry->CanExtract()) {
        return false;
    }
    const auto stream = entry->GetDecompressionStream();
    if (!stream) {
        return false;
    }
    const uint32_t size = entry->GetSize();
    if (size > static_cast<uint32_t>(std::numeric_limits<int>::max())) {
        return false;
    }
    out.resize(static_cast<int>(size));
    if (stream->Read(out.data(), size) != static_cast<int64_t>(size)) {
        out.clear();
        return false;
    }
    return true;
}

UpdateFileMap FwPackageStore::ReadUpdateFiles(QString szManifestUuid)
{
    UpdateFileMap files;
    const UpdateEntryMap entries = packages.GetUpdateFiles(szManifestUuid);
    const QString fileName = packages.GetFileName(szManifestUuid);
    if (entries.isEmpty() || fileName.isEmpty()) {
        return files;
    }
    folder.refresh();
    const QFileInfoList listing = folder.entryInfoList();
    const auto package = std::find_if(listing.cbegin(), listing.cend(),
                                      [&](const QFileInfo& entry) { return entry.fileName() == fileName; });
    if (package == listing.cend()) {
        return files;
    }
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
        if (entry.value().isEmpty()) {
            continue;
        }
        QByteArray content;
        if (ReadZipEntry(package->absoluteFilePath(), entry.value(), content)) {
            files.insert(entry.key(), content);
        }
    }
    return files;
}

} // namespace ORV
