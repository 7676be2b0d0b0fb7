/*
 * Holds a three-part version number and a per-instance identifier in data that copies share rather
 * than duplicate, so Set through one handle changes every copy. ToString and ToMap present the
 * same numbers as dotted text or as a keyed map, and equality compares only the numbers.
 */
#include "FwVersion.h"

#include <QSharedData>
#include <QUuid>

namespace ORV {

class FwVersionData : public QSharedData
{
public:
    // Made once per default-constructed version and shared by its copies, so two versions built
    // separately can compare equal yet differ here.
    QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    quint32 major = 0;
    quint32 minor = 0;
    quint32 rev = 0;
};

FwVersion::FwVersion()
    : d(new FwVersionData)
{
}

FwVersion::FwVersion(const FwVersion& other) = default;
FwVersion& FwVersion::operator=(const FwVersion& other) = default;
FwVersion::~FwVersion() = default;

void FwVersion::Set(qint32 major, qint32 minor, qint32 rev)
{
    d->major = static_cast<quint32>(major);
    d->minor = static_cast<quint32>(minor);
    d->rev = static_cast<quint32>(rev);
}

QString FwVersion::ToString() const
{
    return QStringLiteral("%1.%2.%3").arg(d->major).arg(d->minor).arg(d->rev);
}

QVariantMap FwVersion::ToMap() const
{
    return {
        { QStringLiteral("uuid"), d->uuid },
        { QStringLiteral("maj"), d->major },
        { QStringLiteral("min"), d->minor },
        { QStringLiteral("rev"), d->rev },
    };
}

bool FwVersion::operator==(const FwVersion& other) const
{
    return d->major == other.d->major && d->minor == other.d->minor && d->rev == other.d->rev;
}

} // namespace ORV
