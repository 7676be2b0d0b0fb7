#pragma once

#include "DeviceSelection.h"

#include <QMap>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

namespace ORV {

class DeviceSelectionListData : public QSharedData
{
public:
    QString uuid;
    QMap<QString, DeviceSelection> records;
};

// The selection records of a device store by device uid, with the store's own id.
class DeviceSelectionList
{
public:
    DeviceSelectionList();

    QString GetUuid() const;
    const QMap<QString, DeviceSelection>& Records() const;
    QMap<QString, DeviceSelection>& Records();

private:
    QSharedDataPointer<DeviceSelectionListData> d;
};

} // namespace ORV
