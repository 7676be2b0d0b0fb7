/*
 * Holds the type, name and info of one manifest file entry in implicitly shared data: copies share
 * one record, and a setter copies the record before changing it, so other copies keep their
 * values.
 */
#include "FwFile.h"

#include <QSharedData>
#include <QUuid>

namespace ORV {

class FwFileData : public QSharedData
{
public:
    // Each default-constructed entry draws a new random identifier without braces; copies carry
    // the same identifier, and no setter changes it.
    QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString type;
    QString name;
    QVariantMap info;
};

FwFile::FwFile()
    : d(new FwFileData)
{
}

FwFile::FwFile(const FwFile& other) = default;
FwFile& FwFile::operator=(const FwFile& other) = default;
FwFile::~FwFile() = default;

void FwFile::SetType(const QString& szType)
{
    d->type = szType;
}

void FwFile::SetName(const QString& szName)
{
    d->name = szName;
}

void FwFile::SetInfo(const QVariantMap& info)
{
    d->info = info;
}

QString FwFile::GetType() const
{
    return d->type;
}

QString FwFile::GetName() const
{
    return d->name;
}

QVariantMap FwFile::GetInfo() const
{
    return d->info;
}

// The map holds the stored fields as they are, with the identifier under "uuid" beside them.
QVariantMap FwFile::ToMap() const
{
    return {
        { QStringLiteral("uuid"), d->uuid },
        { QStringLiteral("type"), d->type },
        { QStringLiteral("name"), d->name },
        { QStringLiteral("info"), d->info },
    };
}

} // namespace ORV
