/*
 * Stores one device's selection flag, with a random id, in explicitly shared data. Any copy, such
 * as a value taken from a map lookup, therefore writes the same flag. ToMap produces the uuid and
 * select fields of the device's row.
 */
#include "DeviceSelection.h"

#include <QSharedData>
#include <QUuid>

namespace ORV {

class DeviceSelectionData : public QSharedData
{
public:
    // Generated once per new record and kept by every copy. The rows' diff is keyed on this uuid,
    // so a new record shows as a new row.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool select = false;
};

DeviceSelection::DeviceSelection()
    : d(new DeviceSelectionData)
{
}

DeviceSelection::DeviceSelection(const DeviceSelection& other) = default;
DeviceSelection& DeviceSelection::operator=(const DeviceSelection& other) = default;
DeviceSelection::~DeviceSelection() = default;

QString DeviceSelection::GetUuid() const
{
    return d->uuid;
}

bool DeviceSelection::IsSelected() const
{
    return d->select;
}

void DeviceSelection::SetSelect(bool fSelect)
{
    d->select = fSelect;
}

QVariantMap DeviceSelection::ToMap() const
{
    return {{QStringLiteral("uuid"), d->uuid}, {QStringLiteral("select"), d->select}};
}

} // namespace ORV
