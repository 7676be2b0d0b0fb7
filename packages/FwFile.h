#pragma once

#include <QSharedDataPointer>
#include <QString>
#include <QVariantMap>

namespace ORV {

class FwFileData;

// One element of a manifest's "files"; copies its data before a change.
class FwFile
{
public:
    FwFile();
    FwFile(const FwFile& other);
    FwFile& operator=(const FwFile& other);
    ~FwFile();

    void SetType(const QString& szType);
    void SetName(const QString& szName);
    void SetInfo(const QVariantMap& info);

    QString GetType() const;
    QString GetName() const;
    QVariantMap GetInfo() const;

    QVariantMap ToMap() const;

private:
    QSharedDataPointer<FwFileData> d;
};

} // namespace ORV
