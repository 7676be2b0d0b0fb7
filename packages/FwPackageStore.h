#pragma once

#include "FwManifest.h"
#include "FwPackageList.h"

#include <QFStore.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfoList>
#include <QHash>
#include <QJSValue>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>

#include <time.h>

class QSListModel;

namespace ORV {

class ZipArchive;

// Target name to the decoded content of its firmware file.
using UpdateFileMap = QMap<QString, QByteArray>;

// Keeps the folder of package files, one list model of manifest rows per
// device family, and reads the firmware files of a package for an update.
class FwPackageStore : public QFStore
{
    Q_OBJECT

public:
    explicit FwPackageStore(QObject* parent = nullptr);
    ~FwPackageStore() override;

    Q_INVOKABLE QSListModel* GetManifestModel(QString szFamily);
    Q_INVOKABLE QString GetVersion(QString szManifestUuid);

    QString GetPackageFamily(QString manifestUuid);
    void AddPackage(QString fileName, FwManifest manifest);
    UpdateFileMap ReadUpdateFiles(QString szManifestUuid);

    // The largest entries read: a firmware file of this size takes more than
    // four hours on the wire at 38400 baud. A manifest is a few hundred
    // bytes; its bound holds the file bound's elements with names of up to
    // 190 bytes, and no more, as each byte adds to what a scan may cost.
    static constexpr int MaxEntrySize = 64 * 1024 * 1024;
    static constexpr int MaxManifestSize = 64 * 1024;
    // All update files of one package together, decoded: what one firmware
    // file may take, so that targets naming one entry over and over, or
    // entries laid over the same bytes, cannot multiply it.
    static constexpr int MaxUpdateFilesSize = MaxEntrySize;
    // The targets besides "main" together, decoded: a gateway flashes "main"
    // alone, and the others are read on the window's thread for nothing, so
    // they may cost at most a blink there even in the slowest method (bzip2).
    static constexpr int MaxOtherTargetsSize = 2 * 1024 * 1024;

    // False with `out` empty, never an exception, for an entry that cannot
    // be read whole or states more than maxSize bytes.
    static bool ReadZipEntry(const QString& archivePath, const QString& entryName, QByteArray& out,
                             int maxSize = MaxEntrySize);

signals:
    // An update or a removal found a package's file changed on disk since
    // the list showed it, and read or removed nothing; the folder is scanned
    // again between the two. The first names the package as the list showed
    // it; the second what the file's name lists after that scan (empty when
    // nothing), and whether a removal, not an update, found it.
    void stalePackageAboutToBeRescanned(QString szManifestUuid);
    void stalePackageRescanned(QString szManifestUuid, bool fRemoval);

public slots:
    void SetDirectory(QDir newDirectory);
    void ImportPackets(QStringList urlStrings);
    void DeletePacket(QString manifestUuid);
    void ScanDirectory();

private slots:
    void Sync();
    void onDispatched(QString type, QJSValue message = QJSValue());

private:
    // True when the destination now holds a copy of the source.
    bool ReplaceWithCopy(const QString& szSource, const QString& szDestination);

    // A listing entry as it was when a scan saw it, keyed by its file name.
    struct KnownFile
    {
        // No listed entry has it, so a file known by it is read again.
        static constexpr qint64 UnknownSize = -1;

        qint64 lastModified; // milliseconds since the epoch
        qint64 size;

        bool operator==(const KnownFile& other) const
        {
            return lastModified == other.lastModified && size == other.size;
        }
        bool operator!=(const KnownFile& other) const { return !(*this == other); }
    };

    // Milliseconds since the epoch, as QFileInfo::lastModified gives them.
    static qint64 Milliseconds(const timespec& time);
    static qint64 ModificationTime(const QFileInfo& entry);

    // The archive at the path, and in `file` the size and time its open
    // descriptor sees; nullptr when it cannot be opened, with *pfUnreadable,
    // when asked for, telling whether the system would not let it be read.
    static std::unique_ptr<ZipArchive> OpenPackage(const QString& szPath, KnownFile& file,
                                                   bool* pfUnreadable = nullptr);
    // The bytes of the archive's manifest; false, with a warning past the
    // manifest bound, when they cannot be read.
    static bool ReadManifest(const ZipArchive& archive, QByteArray& out);
    // The manifest of the package file at the path, and in `file` the size
    // and time its descriptor saw; false when none can be read, with
    // fUnreadable telling whether the system would not let the file be read
    // (permission, I/O), rather than it holding no package.
    static bool LoadPackage(const QString& szPath, KnownFile& file, FwManifest& manifest, bool& fUnreadable);
    // True when the list shows under the file name a package read from that
    // same file, size and time, equal to the manifest in family, version and
    // files: a file read again that is what the list shows keeps its row.
    bool ListsAsItIs(const QString& fileName, const KnownFile& opened, const FwManifest& manifest) const;
    // True when the file the archive was opened from, as `opened` tells, is
    // still the one the list showed for that package, or holds a manifest
    // equal to it in family, version and files.
    bool HoldsListedPackage(const ZipArchive& archive, const KnownFile& opened, const QString& fileName) const;
    // The archive under the file name while it still holds the package the
    // list shows for it; nullptr otherwise.
    std::unique_ptr<ZipArchive> OpenListedPackage(const QString& fileName) const;
    // Tells that the package's file changed, and brings the list to what the
    // folder holds now.
    void RescanChangedPackage(const QString& szManifestUuid, const QString& fileName, bool fRemoval);
    // The next scan reads the file under that name again, whatever its size
    // and time; nothing when no scan listed it.
    void ReadAgain(const QString& fileName);

    QMap<QString, QSharedPointer<QSListModel>> manifestModels;
    FwPackageList packages;
    QDir folder;
    QStringList nameFilters;
    QHash<QString, KnownFile> knownFiles;
    // The file each package's manifest was read from, as it was then; an
    // update reads its firmware only from that same file.
    QHash<QString, KnownFile> packageFiles;
};

} // namespace ORV
