#pragma once

#include "FwVersion.h"

#include <QMap>
#include <QSharedDataPointer>
#include <QString>
#include <QVariantMap>

class QIODevice;

namespace ORV {

class FwManifestData;

// The row of one package in a family's list model.
using ManifestRowMap = QVariantMap;
// Target name to the name of the archive entry holding its firmware.
using UpdateEntryMap = QMap<QString, QString>;

// A package's "Manifest.json"; copies its data before a change, while its
// version stays shared with every copy.
class FwManifest
{
public:
    FwManifest();
    FwManifest(const FwManifest& other);
    FwManifest& operator=(const FwManifest& other);
    ~FwManifest();

    QString GetUuid() const;
    QString GetFamily() const;
    FwVersion GetVersion() const;

    // Opens the device itself; false when it does not open, the JSON does
    // not parse, the top-level object has no "type" or it holds more than
    // the bounds below.
    bool Load(QIODevice* pDevice);

    // A package carries one image per target of a device and a few documents;
    // 256 file elements leave room for any product line's package.
    static constexpr int MaxFiles = 256;
    // Values at any depth below the top-level object: a real manifest holds
    // about five per file, this allows sixteen at the file bound. Every value
    // becomes a record or a variant, so this bounds what a manifest costs.
    static constexpr int MaxValues = 16 * MaxFiles;

    ManifestRowMap ToMap() const;
    UpdateEntryMap GetUpdateFiles() const;

private:
    QSharedDataPointer<FwManifestData> d;
};

} // namespace ORV
