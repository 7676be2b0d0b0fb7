#include "FwPackageStore.h"

#include <ZipArchive.h>
#include <ZipEntry.h>
#include <ZipStream.h>

#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace ORV {

namespace {

const int FirstReadSize = 64 * 1024;
// Firmware text rarely packs tighter than this; the first buffer is sized for
// such a ratio so that a usual entry is read without copying it as it grows.
const int64_t UsualCompressionRatio = 8;

// Fills `out` with the whole entry; false on any failure, `out` then unspecified.
bool ReadWholeEntry(const QString& archivePath, const QString& entryName, QByteArray& out, int maxSize)
{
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
    if (entry->GetSize() > static_cast<uint32_t>(std::max(maxSize, 0))) {
        return false;
    }
    // The stated size is only a claim: the buffer starts at what the bytes in
    // the file can plausibly hold and grows with what the data really
    // delivers, so a forged header cannot make us allocate it.
    const int size = static_cast<int>(entry->GetSize());
    const int64_t firstSize = std::max<int64_t>(
        FirstReadSize, static_cast<int64_t>(std::min<uint64_t>(stream->GetInputSize(), size)) * UsualCompressionRatio);
    int filled = 0;
    while (filled < size) {
        if (filled == out.size()) {
            out.resize(static_cast<int>(std::min<int64_t>(size, filled == 0 ? firstSize : 2 * int64_t(filled))));
        }
        const int64_t read = stream->Read(out.data() + filled, static_cast<size_t>(out.size() - filled));
        if (read <= 0) {
            return false;
        }
        filled += static_cast<int>(read);
    }
    return true;
}

} // namespace

bool FwPackageStore::ReadZipEntry(const QString& archivePath, const QString& entryName, QByteArray& out, int maxSize)
{
    out.clear();
    try {
        if (ReadWholeEntry(archivePath, entryName, out, maxSize)) {
            return true;
        }
    } catch (const std::exception&) {
        // An allocation that failed is one more entry that cannot be read.
    }
    out.clear();
    return false;
}

UpdateFileMap FwPackageStore::ReadUpdateFiles(QString szManifestUuid)
{
    UpdateFileMap files;
    const UpdateEntryMap entries = packages.GetUpdateFiles(szManifestUuid);
    const QString fileName = packages.GetFileName(szManifestUuid);
    if (entries.isEmpty() || fileName.isEmpty()) {
        return files;
    }
    // The name came from a scan's listing, so it passed the folder's filter.
    const QFileInfo package(folder, fileName);
    if (!package.exists()) {
        return files;
    }
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
        if (entry.value().isEmpty()) {
            continue;
        }
        QByteArray content;
        if (ReadZipEntry(package.absoluteFilePath(), entry.value(), content)) {
            files.insert(entry.key(), content);
        }
    }
    return files;
}

} // namespace ORV
