/*
 * Holds the per-device selection records and a list id created once per list. The data is
 * implicitly shared, so calling the non-const Records on a shared copy detaches it before any
 * write.
 */
#include "DeviceSelectionList.h"

#include <QUuid>

namespace ORV {

DeviceSelectionList::DeviceSelectionList()
    : d(new DeviceSelectionListData)
{
    d->uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString DeviceSelectionList::GetUuid() const
{
    return d->uuid;
}

const QMap<QString, DeviceSelection>& DeviceSelectionList::Records() const
{
    return d->records;
}

QMap<QString, DeviceSelection>& DeviceSelectionList::Records()
{
    return d->records;
}

} // namespace ORV
