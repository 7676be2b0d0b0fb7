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

class QSListModel;

namespace ORV {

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
    // four hours on the wire at 38400 baud, and a manifest is a few hundred
    // bytes; its bound still holds the file bound's elements with long names.
    static constexpr int MaxEntrySize = 64 * 1024 * 1024;
    static constexpr int MaxManifestSize = 64 * 1024;

    // False with `out` empty, never an exception, for an entry that cannot
    // be read whole or states more than maxSize bytes.
    static bool ReadZipEntry(const QString& archivePath, const QString& entryName, QByteArray& out,
                             int maxSize = MaxEntrySize);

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
        qint64 lastModified; // milliseconds since the epoch
        qint64 size;
    };

    QMap<QString, QSharedPointer<QSListModel>> manifestModels;
    FwPackageList packages;
    QDir folder;
    QStringList nameFilters;
    QHash<QString, KnownFile> knownFiles;
};

} // namespace ORV
