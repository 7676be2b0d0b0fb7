#pragma once

#include <QExplicitlySharedDataPointer>
#include <QString>
#include <QVariantMap>

namespace ORV {

class DeviceSelectionData;

// Whether one device is chosen for the next update. Copies share the flag.
class DeviceSelection
{
public:
    DeviceSelection();
    DeviceSelection(const DeviceSelection& other);
    DeviceSelection& operator=(const DeviceSelection& other);
    ~DeviceSelection();

    QString GetUuid() const;
    bool IsSelected() const;
    void SetSelect(bool fSelect);
    QVariantMap ToMap() const;

private:
    QExplicitlySharedDataPointer<DeviceSelectionData> d;
};

} // namespace ORV
