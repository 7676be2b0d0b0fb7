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
    // not parse or the top-level object has no "type".
    bool Load(QIODevice* pDevice);

    ManifestRowMap ToMap() const;
    UpdateEntryMap GetUpdateFiles() const;

private:
    QSharedDataPointer<FwManifestData> d;
};

} // namespace ORV
