#pragma once

#include <QExplicitlySharedDataPointer>
#include <QString>
#include <QVariantMap>

namespace ORV {

class FwVersionData;

// A package's version. Never copies its data: Set is seen through every handle.
class FwVersion
{
public:
    FwVersion();
    FwVersion(const FwVersion& other);
    FwVersion& operator=(const FwVersion& other);
    ~FwVersion();

    // Stored as unsigned: -1 becomes 4294967295.
    void Set(qint32 major, qint32 minor, qint32 rev);

    QString ToString() const;
    QVariantMap ToMap() const;

    // Compares the numbers only, not the identifiers.
    bool operator==(const FwVersion& other) const;

private:
    QExplicitlySharedDataPointer<FwVersionData> d;
};

} // namespace ORV
