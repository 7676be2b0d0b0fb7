/*
 * Keeps package manifests keyed by file name in a QMap inside an explicitly shared block, so an
 * Insert or Remove made through one copy of the list is seen by every copy. Lookups by file name
 * go straight to the map. Lookups by uuid scan the map in file-name order and take the first
 * match, returning null text or an empty map when nothing matches.
 */
#include "FwPackageList.h"

#include <QMap>
#include <QSharedData>

namespace ORV {

class FwPackageListData : public QSharedData
{
public:
    using Map = QMap<QString, FwManifest>;

    // The first entry, in file-name order, holding that manifest.
    Map::const_iterator Find(const QString& szManifestUuid) const
    {
        // A linear scan over every entry: if "a.fpk" and "b.fpk" both hold the same uuid, "a.fpk"
        // is the one found.
        for (auto it = packages.cbegin(); it != packages.cend(); ++it) {
            if (it.value().GetUuid() == szManifestUuid)
                return it;
        }
        return packages.cend();
    }

    Map packages;
};

FwPackageList::FwPackageList()
    : d(new FwPackageListData)
{
}

FwPackageList::FwPackageList(const FwPackageList& other) = default;
FwPackageList& FwPackageList::operator=(const FwPackageList& other) = default;
FwPackageList::~FwPackageList() = default;

void FwPackageList::Insert(const QString& fileName, const FwManifest& manifest)
{
    // A manifest already stored under this file name is replaced, so each file name keeps one
    // manifest.
    d->packages.insert(fileName, manifest);
}

bool FwPackageList::Remove(const QString& fileName)
{
    // QMap::remove returns the number of entries removed, so this is false when the name was not
    // stored.
    return d->packages.remove(fileName) > 0;
}

QList<FwManifest> FwPackageList::Manifests() const
{
    QList<FwManifest> aManifests;
    aManifests.reserve(d->packages.size());
    for (const FwManifest& manifest : d->packages)
        aManifests.append(manifest);
    return aManifests;
}

std::optional<FwManifest> FwPackageList::Find(const QString& fileName) const
{
    const auto it = d->packages.constFind(fileName);
    return it == d->packages.cend() ? std::nullopt : std::optional<FwManifest>(it.value());
}

QString FwPackageList::GetFileName(const QString& szManifestUuid) const
{
    const auto it = d->Find(szManifestUuid);
    return it == d->packages.cend() ? QString() : it.key();
}

QString FwPackageList::GetFamily(const QString& szManifestUuid) const
{
    const auto it = d->Find(szManifestUuid);
    return it == d->packages.cend() ? QString() : it.value().GetFamily();
}

QString FwPackageList::GetVersionText(const QString& szManifestUuid) const
{
    const auto it = d->Find(szManifestUuid);
    return it == d->packages.cend() ? QString() : it.value().GetVersion().ToString();
}

UpdateEntryMap FwPackageList::GetUpdateFiles(const QString& szManifestUuid) const
{
    const auto it = d->Find(szManifestUuid);
    return it == d->packages.cend() ? UpdateEntryMap() : it.value().GetUpdateFiles();
}

} // namespace ORV
