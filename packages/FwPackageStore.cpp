#include "FwPackageStore.h"

#include <AppActionTypes.h>
#include <Folders.h>
#include <QSDiffRunner.h>
#include <QSListModel.h>
#include <ZipArchive.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QQmlEngine>
#include <QTemporaryFile>
#include <QUrl>
#include <QVariantList>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ORV {

namespace {

const QString PackageNameFilter = QStringLiteral("*.fpk");
const QString DefaultPackageFolder = GetFirmwareDir();
const QString RowKeyField = QStringLiteral("uuid");
// Short and of fixed length, so that any name the folder accepts can be
// imported; hidden and without the package extension, so never listed.
const QString ImportCopyTemplate = QStringLiteral("/.import-XXXXXX");

} // namespace

qint64 FwPackageStore::Milliseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// -1 when the entry cannot be examined. Taken from stat because QFileInfo
// converts every time into local time, which checks the zone file once per
// call and made up most of a rescan.
qint64 FwPackageStore::ModificationTime(const QFileInfo& entry)
{
    struct stat status;
    if (stat(QFile::encodeName(entry.absoluteFilePath()).constData(), &status) != 0) {
        return -1;
    }
    return Milliseconds(status.st_mtim);
}

FwPackageStore::FwPackageStore(QObject* parent)
    : QFStore(parent)
    , nameFilters{PackageNameFilter}
{
    connect(this, &QFStore::dispatched, this, &FwPackageStore::onDispatched);
    folder.setPath(DefaultPackageFolder);
    if (!DefaultPackageFolder.isEmpty() && !folder.exists()) {
        QDir().mkpath(DefaultPackageFolder);
    }
    folder.setNameFilters(nameFilters);
}

FwPackageStore::~FwPackageStore() = default;

void FwPackageStore::SetDirectory(QDir newDirectory)
{
    if (!newDirectory.exists() || newDirectory.path() == folder.path()) {
        return;
    }
    folder = newDirectory;
    folder.setNameFilters(nameFilters);
    ScanDirectory();
}

void FwPackageStore::ScanDirectory()
{
    folder.refresh();
    const QFileInfoList listing = folder.entryInfoList();
    QHash<QString, KnownFile> seen;
    seen.reserve(listing.size());
    QFileInfoList added;
    for (const QFileInfo& entry : listing) {
        const KnownFile file{ModificationTime(entry), entry.size()};
        seen.insert(entry.fileName(), file);
        const auto known = knownFiles.constFind(entry.fileName());
        if (known == knownFiles.cend() || known.value().lastModified != file.lastModified
            || known.value().size != file.size) {
            added.append(entry);
        }
    }
    QStringList removed;
    for (auto known = knownFiles.cbegin(); known != knownFiles.cend(); ++known) {
        if (!seen.contains(known.key())) {
            removed.append(known.key());
        }
    }
    knownFiles = seen;

    if (added.isEmpty() && removed.isEmpty()) {
        return;
    }
    for (const QString& fileName : removed) {
        packages.Remove(fileName);
        packageFiles.remove(fileName);
    }
    for (const QFileInfo& entry : added) {
        const QString fileName = entry.fileName();
        KnownFile source{};
        FwManifest manifest;
        bool fUnreadable = false;
        const bool fLoaded = LoadPackage(entry.absoluteFilePath(), source, manifest, fUnreadable);
        // Kept out of the list only while the system keeps it from being
        // read: once it can be, the next scan lists it.
        if (fUnreadable) {
            ReadAgain(fileName);
        }
        if (fLoaded && ListsAsItIs(fileName, source, manifest)) {
            continue;
        }
        // What a changed file held goes, whether or not it holds a package now.
        packages.Remove(fileName);
        packageFiles.remove(fileName);
        if (fLoaded) {
            AddPackage(fileName, manifest);
            packageFiles.insert(fileName, source);
        }
    }
    Sync();
}

void FwPackageStore::ReadAgain(const QString& fileName)
{
    if (const auto known = knownFiles.find(fileName); known != knownFiles.end()) {
        known.value().size = KnownFile::UnknownSize;
    }
}

void FwPackageStore::ImportPackets(QStringList urlStrings)
{
    bool fChanged = false;
    for (const QString& urlString : urlStrings) {
        const QUrl url(urlString, QUrl::TolerantMode);
        if (!url.isLocalFile()) {
            continue;
        }
        const QString source = url.toLocalFile();
        const QFileInfo sourceInfo(source);
        if (!sourceInfo.exists()) {
            continue;
        }
        const QString destination = folder.path() + QStringLiteral("/") + sourceInfo.fileName();
        const QFileInfo destinationInfo(destination);
        if (destinationInfo.exists() && destinationInfo.canonicalFilePath() == sourceInfo.canonicalFilePath()) {
            // Already in the folder, perhaps put there by hand: left as it
            // is, and the rescan reads it afresh, whatever an earlier scan
            // made of it.
            ReadAgain(sourceInfo.fileName());
            fChanged = true;
            continue;
        }
        if (ReplaceWithCopy(source, destination)) {
            fChanged = true;
        } else {
            qWarning() << "Failed to copy file " << source << " to " << destination;
        }
    }
    if (fChanged) {
        ScanDirectory();
    }
}

bool FwPackageStore::ReplaceWithCopy(const QString& szSource, const QString& szDestination)
{
    // Only a regular file is copied: a device or a FIFO would be read for
    // ever, and O_NONBLOCK keeps a FIFO from blocking the open itself.
    const int fd = ::open(QFile::encodeName(szSource).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat status;
    QFile source;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        !source.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }

    // The copy is written inside the folder and renamed onto the name in one
    // step: a failed import keeps the package it was to replace, and a
    // symlink at the name is replaced itself, never the file it points to.
    const QFileInfo destination(szDestination);
    QTemporaryFile copy(destination.path() + ImportCopyTemplate);
    if (!copy.open() || !copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                             QFileDevice::ReadOther)) {
        return false;
    }
    QByteArray chunk;
    while (!(chunk = source.read(1 << 20)).isEmpty()) {
        if (copy.write(chunk) != chunk.size()) {
            return false;
        }
    }
    if (source.error() != QFileDevice::NoError || !copy.flush() || ::fsync(copy.handle()) != 0) {
        return false;
    }
    if (::rename(QFile::encodeName(copy.fileName()).constData(), QFile::encodeName(szDestination).constData()) != 0) {
        return false;
    }
    copy.setAutoRemove(false);
    return true;
}

void FwPackageStore::DeletePacket(QString manifestUuid)
{
    const QString fileName = packages.GetFileName(manifestUuid);
    if (fileName.isEmpty()) {
        return;
    }
    // A package put under the name since the list showed it was never
    // chosen for removal.
    if (!OpenListedPackage(fileName)) {
        RescanChangedPackage(manifestUuid, fileName, true);
        return;
    }
    const QFileInfo file(folder, fileName);
    if (file.isFile() && QFile::remove(file.absoluteFilePath())) {
        ScanDirectory();
    }
}

void FwPackageStore::RescanChangedPackage(const QString& szManifestUuid, const QString& fileName, bool fRemoval)
{
    qWarning() << "Package file" << fileName << "changed on disk since it was listed:"
               << (fRemoval ? "it is not removed" : "nothing is read from it") << "and the folder is scanned again";
    emit stalePackageAboutToBeRescanned(szManifestUuid);
    // Read afresh whatever its size and time say: a file the check rejected
    // for any reason, one that can no longer be read among them, must not
    // keep its row, or every later attempt would meet it again.
    ReadAgain(fileName);
    ScanDirectory();
    const auto now = packages.Find(fileName);
    emit stalePackageRescanned(now ? now->GetUuid() : QString(), fRemoval);
}

QSListModel* FwPackageStore::GetManifestModel(QString szFamily)
{
    auto model = manifestModels.value(szFamily);
    if (!model) {
        model = QSharedPointer<QSListModel>(new QSListModel(this));
        QQmlEngine::setObjectOwnership(model.data(), QQmlEngine::CppOwnership);
        manifestModels.insert(szFamily, model);
    }
    return model.data();
}

QString FwPackageStore::GetVersion(QString szManifestUuid)
{
    return packages.GetVersionText(szManifestUuid);
}

QString FwPackageStore::GetPackageFamily(QString manifestUuid)
{
    return packages.GetFamily(manifestUuid);
}

void FwPackageStore::AddPackage(QString fileName, FwManifest manifest)
{
    packages.Insert(fileName, manifest);
    GetManifestModel(manifest.GetFamily());
}

void FwPackageStore::Sync()
{
    QMap<QString, QVariantList> rowsByFamily;
    for (const FwManifest& manifest : packages.Manifests()) {
        rowsByFamily[manifest.GetFamily()].append(manifest.ToMap());
    }
    QSDiffRunner runner;
    runner.setKeyField(RowKeyField);
    for (auto model = manifestModels.cbegin(); model != manifestModels.cend(); ++model) {
        const QVariantList rows = rowsByFamily.value(model.key());
        runner.patch(model.value().data(), runner.compare(model.value()->storage(), rows));
    }
}

void FwPackageStore::onDispatched(QString type, QJSValue message)
{
    if (type == ActionType::ImportFirwarePackets) {
        if (message.hasProperty(QStringLiteral("fileUrlStrings"))) {
            const QJSValue urls = message.property(QStringLiteral("fileUrlStrings"));
            if (urls.isArray()) {
                ImportPackets(urls.toVariant().toStringList());
            }
        }
    } else if (type == ActionType::DeleteFirmwarePacket) {
        if (message.hasProperty(QStringLiteral("manifestUuid"))) {
            const QJSValue uuid = message.property(QStringLiteral("manifestUuid"));
            if (uuid.isString()) {
                DeletePacket(uuid.toString());
            }
        }
    }
}

} // namespace ORV
