#pragma once

#include <FwPackageStore.h>
#include <IDevice.h>

#include <memory>

namespace ORV {

// Flashes one device from the firmware files of a package; one object
// serves every task of an update batch and is only read by them.
class Update
{
public:
    using result_type = bool;

    explicit Update(UpdateFileMap files);

    bool operator()(const std::shared_ptr<IDevice>& device) const;

private:
    const UpdateFileMap files;
};

} // namespace ORV
