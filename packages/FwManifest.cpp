/*
 * Parses a firmware manifest from JSON into its type, family, version and file entries, and hands
 * them out as a row map and as a table of update files. Load rejects input that fails to parse,
 * has no "type" member, or holds too many file elements or values, and it checks these before
 * converting anything. The data is implicitly shared, so copies of a manifest share it until one
 * of them loads.
 */
#include "FwManifest.h"

#include "FwFile.h"

#include <QDebug>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QList>
#include <QSharedData>
#include <QTextStream>
#include <QUuid>

namespace ORV {

namespace {

const QString ApplicationFileType = QStringLiteral("application");

const QString TypeKey = QStringLiteral("type");
const QString FamilyKey = QStringLiteral("family");
const QString VersionKey = QStringLiteral("version");
const QString MajorKey = QStringLiteral("major");
const QString MinorKey = QStringLiteral("minor");
const QString RevKey = QStringLiteral("rev");
const QString FilesKey = QStringLiteral("files");
const QString NameKey = QStringLiteral("name");
const QString InfoKey = QStringLiteral("info");
const QString TargetKey = QStringLiteral("target");
const QString UuidKey = QStringLiteral("uuid");

// Adds the values below `value` to `count`, stopping once it passes `limit`.
void CountValues(const QJsonValue& value, int limit, int& count)
{
    // Scalars add nothing themselves; each array element or object member adds one. For
    // {"files":[{},{}]}, "files" gives 1 and each empty object 1, for a total of 3. The count ends
    // at most at limit + 1, which is enough for the caller's > test.
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (auto element = array.begin(); element != array.end() && count <= limit; ++element) {
            ++count;
            CountValues(*element, limit, count);
        }
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto member = object.begin(); member != object.end() && count <= limit; ++member) {
            ++count;
            CountValues(member.value(), limit, count);
        }
    }
}

} // namespace

class FwManifestData : public QSharedData
{
public:
    // The version is made before the manifest's own identifier.
    FwManifestData()
        : uuid(QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
    }

    FwVersion version;
    QString uuid;
    QString family;
    quint32 type = 1;
    // File entries in manifest order, appended by Load.
    QList<FwFile> files;
};

FwManifest::FwManifest()
    : d(new FwManifestData)
{
}

FwManifest::FwManifest(const FwManifest& other) = default;
FwManifest& FwManifest::operator=(const FwManifest& other) = default;
FwManifest::~FwManifest() = default;

QString FwManifest::GetUuid() const
{
    return d->uuid;
}

QString FwManifest::GetFamily() const
{
    return d->family;
}

FwVersion FwManifest::GetVersion() const
{
    return d->version;
}

bool FwManifest::Load(QIODevice* pDevice)
{
    // Load opens the device read-only itself and closes it once it has read the text.
    if (!pDevice || !pDevice->open(QIODevice::ReadOnly))
        return false;
    QTextStream stream(pDevice);
    const QString szText = stream.readAll();
    pDevice->close();

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(szText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "JSON::parse() error: " << error.errorString();
        return false;
    }
    // A top-level array gives an empty object here, so it fails the "type" check.
    const QJsonObject object = document.object();
    if (!object.contains(TypeKey))
        return false;
    // Counted before anything is converted: a few kilobytes of "[{},{},...]"
    // would otherwise become hundreds of thousands of records.
    const QJsonValue files = object.value(FilesKey);
    // This cheap length check runs before the deeper walk that counts every nested value.
    if (files.isArray() && files.toArray().size() > MaxFiles) {
        qWarning() << "Manifest.json left out: more file elements than" << MaxFiles;
        return false;
    }
    int nValues = 0;
    CountValues(object, MaxValues, nValues);
    if (nValues > MaxValues) {
        qWarning() << "Manifest.json left out: more values than" << MaxValues;
        return false;
    }
    const QVariantMap manifest = object.toVariantMap();

    // Missing or non-numeric values read as 0, so a missing major, minor or rev gives 0 for that
    // part.
    d->type = static_cast<quint32>(manifest.value(TypeKey).toInt());
    d->family = manifest.value(FamilyKey).toString();
    const QVariantMap version = manifest.value(VersionKey).toMap();
    d->version.Set(version.value(MajorKey).toInt(), version.value(MinorKey).toInt(), version.value(RevKey).toInt());

    // A "files" value that is not an array gives no entries; a non-object element gives an entry
    // with empty type, name and info.
    const QVariantList aFiles = manifest.value(FilesKey).toList();
    for (const QVariant& element : aFiles) {
        const QVariantMap fileMap = element.toMap();
        FwFile file;
        file.SetType(fileMap.value(TypeKey).toString());
        file.SetName(fileMap.value(NameKey).toString());
        file.SetInfo(fileMap.value(InfoKey).toMap());
        d->files.append(file);
    }
    return true;
}

ManifestRowMap FwManifest::ToMap() const
{
    QVariantList aFiles;
    aFiles.reserve(d->files.size());
    for (const FwFile& file : d->files)
        aFiles.append(file.ToMap());
    return {
        { UuidKey, d->uuid },
        { TypeKey, d->type },
        { FamilyKey, d->family },
        { VersionKey, d->version.ToMap() },
        { FilesKey, aFiles },
    };
}

UpdateEntryMap FwManifest::GetUpdateFiles() const
{
    UpdateEntryMap updateFiles;
    for (const FwFile& file : d->files) {
        // Only entries whose type is exactly "application" are kept, keyed by their info's
        // "target"; a missing target becomes the empty string.
        if (file.GetType() == ApplicationFileType)
            updateFiles.insert(file.GetInfo().value(TargetKey).toString(), file.GetName());
    }
    return updateFiles;
}

} // namespace ORV
