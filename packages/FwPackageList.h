#pragma once

#include "FwManifest.h"

#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QString>

#include <optional>

namespace ORV {

class FwPackageListData;

// The loaded manifests by package file name. Copies share one block and see
// each other's changes.
class FwPackageList
{
public:
    FwPackageList();
    FwPackageList(const FwPackageList& other);
    FwPackageList& operator=(const FwPackageList& other);
    ~FwPackageList();

    void Insert(const QString& fileName, const FwManifest& manifest);
    bool Remove(const QString& fileName);
    QList<FwManifest> Manifests() const;
    // The manifest stored under that file name, if any.
    std::optional<FwManifest> Find(const QString& fileName) const;

    // Null text or an empty map when no stored manifest has that uuid.
    QString GetFileName(const QString& szManifestUuid) const;
    QString GetFamily(const QString& szManifestUuid) const;
    QString GetVersionText(const QString& szManifestUuid) const;
    UpdateEntryMap GetUpdateFiles(const QString& szManifestUuid) const;

private:
    QExplicitlySharedDataPointer<FwPackageListData> d;
};

} // namespace ORV
