#include "FwPackageStore.h"

#include <ZipArchive.h>
#include <ZipEntry.h>
#include <ZipStream.h>

#include <QBuffer>
#include <QDebug>
#include <QHash>
#include <QSet>
#include <QVariantList>

#include <algorithm>
#include <exception>

namespace ORV {

namespace {

const QString ManifestEntryName = QStringLiteral("Manifest.json");
const QString FilesKey = QStringLiteral("files");
const QString UuidKey = QStringLiteral("uuid");

const int FirstReadSize = 64 * 1024;
// Firmware text rarely packs tighter than this; the first buffer is sized for
// such a ratio so that a usual entry is read without copying it as it grows.
const int64_t UsualCompressionRatio = 8;
// The target a gateway flashes: read first, so that the other targets never
// take its share of the update files' total.
const QString MainTarget = QStringLiteral("main");

// Fills `out` with the whole entry; false on any failure, `out` then unspecified.
bool ReadWholeEntry(const ZipEntry& entry, QByteArray& out, int maxSize)
{
    if (!entry.CanExtract()) {
        return false;
    }
    const auto stream = entry.GetDecompressionStream();
    if (!stream) {
        return false;
    }
    if (entry.GetSize() > static_cast<uint32_t>(std::max(maxSize, 0))) {
        return false;
    }
    // The stated size is only a claim: the buffer starts at what the bytes in
    // the file can plausibly hold and grows with what the data really
    // delivers, so a forged header cannot make us allocate it.
    const int size = static_cast<int>(entry.GetSize());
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

// False with `out` empty, never an exception.
bool ReadEntry(const ZipEntry& entry, QByteArray& out, int maxSize)
{
    out.clear();
    try {
        if (ReadWholeEntry(entry, out, maxSize)) {
            return true;
        }
    } catch (const std::exception&) {
        // An allocation that failed is one more entry that cannot be read.
    }
    out.clear();
    return false;
}

// The targets' entries from one open archive: "main" first, then in key
// order; each entry decoded once and shared by the targets naming it, and
// the decoded total bounded.
UpdateFileMap ReadTargets(const ZipArchive& archive, const UpdateEntryMap& entries)
{
    QStringList targets = entries.keys();
    if (targets.removeOne(MainTarget)) {
        targets.prepend(MainTarget);
    }
    UpdateFileMap files;
    QHash<const ZipEntry*, QByteArray> decoded;
    QSet<const ZipEntry*> unreadable;
    int left = FwPackageStore::MaxUpdateFilesSize;
    int leftForOthers = FwPackageStore::MaxOtherTargetsSize;
    for (const QString& target : targets) {
        const QString name = entries.value(target);
        const ZipEntry* entry = name.isEmpty() ? nullptr : archive.FindEntry(name.toUtf8().toStdString());
        if (!entry || unreadable.contains(entry)) {
            continue;
        }
        const auto known = decoded.constFind(entry);
        if (known != decoded.cend()) {
            files.insert(target, known.value());
            continue;
        }
        const bool fMain = target == MainTarget;
        // An entry stated above the entry bound is unreadable, not over budget.
        const bool fWithinEntryBound = entry->GetSize() <= uint32_t(FwPackageStore::MaxEntrySize);
        if (fWithinEntryBound && entry->GetSize() > uint32_t(left)) {
            qWarning() << "Update file" << name << "of target" << target << "left out: the update files exceed"
                       << FwPackageStore::MaxUpdateFilesSize << "bytes";
            continue;
        }
        if (!fMain && fWithinEntryBound && entry->GetSize() > uint32_t(leftForOthers)) {
            qWarning() << "Update file" << name << "of target" << target
                       << "left out: the targets besides \"main\" exceed" << FwPackageStore::MaxOtherTargetsSize
                       << "bytes";
            continue;
        }
        QByteArray content;
        if (!ReadEntry(*entry, content, fMain ? left : std::min(left, leftForOthers))) {
            unreadable.insert(entry);
            continue;
        }
        left -= content.size();
        if (!fMain) {
            leftForOthers -= content.size();
        }
        decoded.insert(entry, content);
        files.insert(target, content);
    }
    return files;
}

// The manifest's files without the identifiers each load makes afresh.
QVariantList FileContents(const FwManifest& manifest)
{
    QVariantList files = manifest.ToMap().value(FilesKey).toList();
    for (QVariant& file : files) {
        QVariantMap map = file.toMap();
        map.remove(UuidKey);
        file = map;
    }
    return files;
}

bool SameContent(const FwManifest& manifest, const FwManifest& other)
{
    return manifest.GetFamily() == other.GetFamily() && manifest.GetVersion() == other.GetVersion()
           && FileContents(manifest) == FileContents(other);
}

} // namespace

std::unique_ptr<ZipArchive> FwPackageStore::OpenPackage(const QString& szPath, KnownFile& file, bool* pfUnreadable)
{
    if (pfUnreadable) {
        *pfUnreadable = false;
    }
    try {
        auto archive = ZipArchive::Open(szPath.toUtf8().toStdString(), pfUnreadable);
        if (archive) {
            file = {Milliseconds(archive->GetFileModificationTime()), qint64(archive->GetFileSize())};
        }
        return archive;
    } catch (const std::exception&) {
        // A central directory that cannot be held is an archive that cannot be opened.
        return nullptr;
    }
}

bool FwPackageStore::ReadManifest(const ZipArchive& archive, QByteArray& out)
{
    out.clear();
    const ZipEntry* entry = archive.FindEntry(ManifestEntryName.toStdString());
    if (!entry) {
        return false;
    }
    if (entry->GetSize() > uint32_t(MaxManifestSize)) {
        qWarning() << "Manifest.json left out: larger than" << MaxManifestSize << "bytes";
        return false;
    }
    return ReadEntry(*entry, out, MaxManifestSize);
}

bool FwPackageStore::LoadPackage(const QString& szPath, KnownFile& file, FwManifest& manifest, bool& fUnreadable)
{
    QByteArray content;
    {
        // Closed again before the manifest is parsed.
        const auto archive = OpenPackage(szPath, file, &fUnreadable);
        const bool fRead = archive && ReadManifest(*archive, content);
        fUnreadable = fUnreadable || (archive && archive->HadReadError());
        if (!fRead) {
            return false;
        }
    }
    QBuffer buffer(&content);
    return manifest.Load(&buffer);
}

bool FwPackageStore::ListsAsItIs(const QString& fileName, const KnownFile& opened, const FwManifest& manifest) const
{
    const auto source = packageFiles.constFind(fileName);
    const auto listed = packages.Find(fileName);
    return source != packageFiles.cend() && listed && source.value() == opened && SameContent(manifest, *listed);
}

bool FwPackageStore::ReadZipEntry(const QString& archivePath, const QString& entryName, QByteArray& out, int maxSize)
{
    out.clear();
    KnownFile file{};
    const auto archive = OpenPackage(archivePath, file);
    const ZipEntry* entry = archive ? archive->FindEntry(entryName.toUtf8().toStdString()) : nullptr;
    return entry && ReadEntry(*entry, out, maxSize);
}

bool FwPackageStore::HoldsListedPackage(const ZipArchive& archive, const KnownFile& opened,
                                        const QString& fileName) const
{
    const auto source = packageFiles.constFind(fileName);
    const auto listed = packages.Find(fileName);
    if (source == packageFiles.cend() || !listed) {
        return false;
    }
    if (source.value() == opened) {
        return true;
    }
    // Touched, restored or synced again: what it holds decides.
    QByteArray content;
    QBuffer buffer(&content);
    FwManifest held;
    return ReadManifest(archive, content) && held.Load(&buffer) && SameContent(held, *listed);
}

std::unique_ptr<ZipArchive> FwPackageStore::OpenListedPackage(const QString& fileName) const
{
    // Judged on the descriptor an update then reads its entries from, so a
    // file renamed onto the name meanwhile can neither pass nor mix in.
    KnownFile opened{};
    auto archive = OpenPackage(folder.absoluteFilePath(fileName), opened);
    if (!archive || !HoldsListedPackage(*archive, opened, fileName)) {
        return nullptr;
    }
    return archive;
}

UpdateFileMap FwPackageStore::ReadUpdateFiles(QString szManifestUuid)
{
    const UpdateEntryMap entries = packages.GetUpdateFiles(szManifestUuid);
    const QString fileName = packages.GetFileName(szManifestUuid);
    if (entries.isEmpty() || fileName.isEmpty()) {
        return UpdateFileMap();
    }
    const auto archive = OpenListedPackage(fileName);
    if (!archive) {
        RescanChangedPackage(szManifestUuid, fileName, false);
        return UpdateFileMap();
    }
    return ReadTargets(*archive, entries);
}

} // namespace ORV
